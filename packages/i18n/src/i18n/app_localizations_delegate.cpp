#include "i18n/app_localizations_delegate.h"

#include "i18n/app_localizations_lookup.h"

namespace tarvel {

bool AppLocalizationsDelegate::isSupported(const AppLocale& locale) const {
    return locale.languageCode() == QLatin1String("en") || locale.languageCode() == QLatin1String("ru");
}

const AppLocalizations& AppLocalizationsDelegate::load(const AppLocale& locale) const {
    return lookupAppLocalizations(locale);
}

} // namespace tarvel
