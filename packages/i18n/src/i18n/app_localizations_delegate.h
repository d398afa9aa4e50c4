#pragma once

#include "i18n/app_locale.h"
#include "i18n/app_localizations.h"

namespace tarvel {

/// What the view toolkit asks of the catalogue: which locales it can load, and the catalogue of
/// one. The views only ask it for supported locales.
class AppLocalizationsDelegate {
public:
    /// True for any English or Russian locale, whatever its region.
    [[nodiscard]] bool isSupported(const AppLocale& locale) const;
    /// lookupAppLocalizations(locale), answered at once; throws for an unsupported language.
    [[nodiscard]] const AppLocalizations& load(const AppLocale& locale) const;
    /// The catalogues never change while the process runs.
    [[nodiscard]] bool shouldReload() const { return false; }
};

} // namespace tarvel
