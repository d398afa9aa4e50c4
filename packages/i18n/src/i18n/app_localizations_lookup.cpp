#include "i18n/app_localizations_lookup.h"

#include "i18n/app_locale_resolution.h"

namespace tarvel {

namespace {

const AppLocalizationsEn& englishCatalogue() {
    static const AppLocalizationsEn catalogue;
    return catalogue;
}

const AppLocalizationsRu& russianCatalogue() {
    static const AppLocalizationsRu catalogue;
    return catalogue;
}

} // namespace

UnsupportedLocaleException::UnsupportedLocaleException(const AppLocale& locale)
    : std::invalid_argument("Unsupported locale \"" + locale.name().toStdString() +
                            "\": the catalogue speaks only en and ru") {}

const AppLocalizations& lookupAppLocalizations(const AppLocale& locale) {
    if (locale.languageCode() == QLatin1String("en")) {
        return englishCatalogue();
    }
    if (locale.languageCode() == QLatin1String("ru")) {
        return russianCatalogue();
    }
    throw UnsupportedLocaleException(locale);
}

const AppLocalizations& lookupAppLocalizationsSafe(const AppLocale& locale) noexcept {
    try {
        return lookupAppLocalizations(canonicalizeAppLocale(locale));
    } catch (...) {
        return englishCatalogue();
    }
}

} // namespace tarvel
