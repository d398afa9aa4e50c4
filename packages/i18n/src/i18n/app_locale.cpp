#include "i18n/app_locale.h"

#include <QHash>

namespace tarvel {

AppLocale::AppLocale(const QString& languageCode, std::optional<QString> countryCode)
    : m_languageCode(canonicalLanguage(languageCode)) {
    if (countryCode && !countryCode->trimmed().isEmpty()) {
        m_countryCode = canonicalCountry(*countryCode);
    }
}

AppLocale AppLocale::fromName(const QString& name) {
    QString tag = name.trimmed();
    // Drop the encoding and modifier parts of a POSIX name ("ru_RU.UTF-8@euro").
    for (QChar stop : {QChar('.'), QChar('@')}) {
        const auto at = tag.indexOf(stop);
        if (at >= 0) {
            tag.truncate(at);
        }
    }
    tag.replace(QChar('-'), QChar('_'));
    if (tag.isEmpty() || tag == QLatin1String("C") || tag == QLatin1String("POSIX")) {
        return AppLocale(QStringLiteral("und"));
    }
    const auto parts = tag.split(QChar('_'), Qt::SkipEmptyParts);
    if (parts.isEmpty()) {
        return AppLocale(QStringLiteral("und"));
    }
    // The country is the first two-letter or three-digit part after the language; a script
    // ("sr_Latn_RS") is skipped.
    std::optional<QString> country;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const auto& part = parts[i];
        const bool letters = part.size() == 2 && part[0].isLetter() && part[1].isLetter();
        const bool digits = part.size() == 3 && part[0].isDigit() && part[1].isDigit() && part[2].isDigit();
        if (letters || digits) {
            country = part;
            break;
        }
    }
    return AppLocale(parts.front(), country);
}

AppLocale AppLocale::platform() {
    return fromName(QLocale::system().name());
}

QString AppLocale::name() const {
    return m_countryCode ? m_languageCode + QChar('_') + *m_countryCode : m_languageCode;
}

QString AppLocale::canonicalLanguage(const QString& code) {
    static const QHash<QString, QString> replaced = {
        {QStringLiteral("in"), QStringLiteral("id")}, {QStringLiteral("iw"), QStringLiteral("he")},
        {QStringLiteral("ji"), QStringLiteral("yi")}, {QStringLiteral("jw"), QStringLiteral("jv")},
        {QStringLiteral("mo"), QStringLiteral("ro")},
    };
    const QString lower = code.trimmed().toLower();
    return replaced.value(lower, lower);
}

QString AppLocale::canonicalCountry(const QString& code) {
    static const QHash<QString, QString> replaced = {
        {QStringLiteral("BU"), QStringLiteral("MM")}, {QStringLiteral("DD"), QStringLiteral("DE")},
        {QStringLiteral("FX"), QStringLiteral("FR")}, {QStringLiteral("TP"), QStringLiteral("TL")},
        {QStringLiteral("YD"), QStringLiteral("YE")}, {QStringLiteral("ZR"), QStringLiteral("CD")},
    };
    const QString upper = code.trimmed().toUpper();
    return replaced.value(upper, upper);
}

} // namespace tarvel
