#pragma once

#include <QLocale>
#include <QString>

#include <optional>

namespace tarvel {

/// A locale as the catalogue sees it: a language and an optional country. Codes are kept in
/// their canonical form (language lower case, country upper case) with the platform's usual
/// replacements of deprecated codes applied ("iw" reads as "he", "in" as "id", region "DD" as
/// "DE", ...), so that comparing two locales compares what they mean.
class AppLocale {
public:
    /// The language alone, e.g. AppLocale("ru").
    explicit AppLocale(const QString& languageCode, std::optional<QString> countryCode = std::nullopt);

    /// Reads a platform locale name such as "ru_UA", "ru-UA", "en_US.UTF-8" or "de_DE@euro".
    /// "C" and "POSIX" name no language and give the undetermined language "und".
    [[nodiscard]] static AppLocale fromName(const QString& name);

    /// The locale the platform reports for the current user.
    [[nodiscard]] static AppLocale platform();

    [[nodiscard]] const QString& languageCode() const { return m_languageCode; }
    [[nodiscard]] const std::optional<QString>& countryCode() const { return m_countryCode; }

    /// "ru", or "ru_UA" with a country.
    [[nodiscard]] QString name() const;

    /// Language replacement the platform applies to deprecated codes ("iw" gives "he").
    [[nodiscard]] static QString canonicalLanguage(const QString& code);
    /// The same for deprecated region codes ("DD" gives "DE").
    [[nodiscard]] static QString canonicalCountry(const QString& code);

    friend bool operator==(const AppLocale&, const AppLocale&) = default;

private:
    QString m_languageCode;
    std::optional<QString> m_countryCode;
};

} // namespace tarvel
