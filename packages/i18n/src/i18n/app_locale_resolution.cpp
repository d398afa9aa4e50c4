#include "i18n/app_locale_resolution.h"

#include "i18n/app_localizations.h"

namespace tarvel {

namespace {

const AppLocale& english() {
    static const AppLocale locale(QStringLiteral("en"));
    return locale;
}

// The supported locale that a language code names, if any.
std::optional<AppLocale> pick(const std::optional<QString>& code) {
    if (!code || code->trimmed().isEmpty()) {
        return std::nullopt;
    }
    const QString language = AppLocale::fromName(*code).languageCode();
    for (const auto& option : appLocaleOptions()) {
        if (option.locale.languageCode() == language) {
            return canonicalizeAppLocale(option.locale);
        }
    }
    return std::nullopt;
}

} // namespace

const QList<AppLocale>& appSupportedLocales() {
    static const QList<AppLocale> locales = {english(), AppLocale(QStringLiteral("ru"))};
    return locales;
}

const QList<AppLocaleOption>& appLocaleOptions() {
    // Each label is the language's own name; the catalogues agree on it, so either serves.
    static const QList<AppLocaleOption> options = [] {
        const AppLocalizationsEn catalogue;
        return QList<AppLocaleOption>{
            {appSupportedLocales()[0], catalogue.languageLabelEnglish()},
            {appSupportedLocales()[1], catalogue.languageLabelRussian()},
        };
    }();
    return options;
}

AppLocale canonicalizeLocale(const AppLocale& locale, const QList<AppLocale>& supported) {
    for (const auto& candidate : supported) {
        if (candidate.languageCode() == locale.languageCode() &&
            (!candidate.countryCode() || !locale.countryCode() ||
             candidate.countryCode() == locale.countryCode())) {
            return candidate;
        }
    }
    for (const auto& candidate : supported) {
        if (candidate.languageCode() == locale.languageCode()) {
            return candidate;
        }
    }
    return supported.front();
}

AppLocale canonicalizeAppLocale(const AppLocale& locale) {
    return canonicalizeLocale(locale, appSupportedLocales());
}

AppLocale resolveAppLocale(const std::optional<QString>& savedCode, const AppLocale& platformLocale) {
    if (auto saved = pick(savedCode)) {
        return *saved;
    }
    if (auto platform = pick(platformLocale.languageCode())) {
        return *platform;
    }
    return english();
}

AppLocale defaultAppLocale(const AppLocale& platformLocale) {
    return resolveAppLocale(std::nullopt, platformLocale);
}

} // namespace tarvel
