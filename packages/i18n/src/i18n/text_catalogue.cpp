#include "i18n/text_catalogue.h"

#include "i18n/app_localizations_lookup.h"

#include <QQmlEngine>

namespace tarvel {

TextCatalogue::TextCatalogue(QObject* parent)
    : QObject(parent), m_english(lookupAppLocalizations(AppLocale(QStringLiteral("en")))),
      m_russian(lookupAppLocalizations(AppLocale(QStringLiteral("ru")))), m_current(&m_english) {
    // Both are members: QML must never take them over.
    QQmlEngine::setObjectOwnership(&m_english, QQmlEngine::CppOwnership);
    QQmlEngine::setObjectOwnership(&m_russian, QQmlEngine::CppOwnership);
}

TextCatalogue::~TextCatalogue() = default;

TextCatalogue* TextCatalogue::of(QQmlEngine& engine) {
    const int id = qmlTypeId("Tarvel.I18n", 1, 0, "TextCatalogue");
    return id < 0 ? nullptr : engine.singletonInstance<TextCatalogue*>(id);
}

void TextCatalogue::setLocale(const AppLocale& locale) {
    const QString language = lookupAppLocalizationsSafe(locale).localeName();
    AppTexts* next = language == m_russian.language() ? &m_russian : &m_english;
    if (next == m_current) {
        return;
    }
    m_current = next;
    emit textsChanged();
}

} // namespace tarvel
