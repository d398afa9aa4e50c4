#pragma once

#include "i18n/app_locale.h"
#include "i18n/app_localizations.h"
#include "i18n/app_texts.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;

namespace tarvel {

/// The language in force for QML. Screens read texts through the singleton Texts
/// (`Texts.welcomeHeading`, `Texts.subscriptionDeviceInUse(name)`), which follows `texts`; the
/// application root sets the locale from the stored language. English until then.
class TextCatalogue : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(tarvel::AppTexts* texts READ texts NOTIFY textsChanged)

public:
    explicit TextCatalogue(QObject* parent = nullptr);
    ~TextCatalogue() override;

    /// The engine's TextCatalogue singleton (created on first use), or null when the module is not
    /// registered.
    [[nodiscard]] static TextCatalogue* of(QQmlEngine& engine);

    [[nodiscard]] AppTexts* texts() const { return m_current; }
    [[nodiscard]] const AppLocalizations& catalogue() const { return m_current->catalogue(); }

    /// The catalogue of `locale`'s language (English for a language the application does not speak).
    void setLocale(const AppLocale& locale);

signals:
    void textsChanged();

private:
    AppTexts m_english;
    AppTexts m_russian;
    AppTexts* m_current;
};

} // namespace tarvel
