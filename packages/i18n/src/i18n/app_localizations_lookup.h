#pragma once

#include "i18n/app_locale.h"
#include "i18n/app_localizations.h"

#include <stdexcept>

namespace tarvel {

/// Asked for a catalogue in a language the application does not speak.
class UnsupportedLocaleException : public std::invalid_argument {
public:
    explicit UnsupportedLocaleException(const AppLocale& locale);
};

/// The catalogue of a supported locale's language ("en" or "ru"); throws
/// UnsupportedLocaleException for any other language.
[[nodiscard]] const AppLocalizations& lookupAppLocalizations(const AppLocale& locale);

/// The catalogue for any locale: that of canonicalizeAppLocale(locale), English when that fails.
/// For code outside the views (notifications, announcements); never throws.
[[nodiscard]] const AppLocalizations& lookupAppLocalizationsSafe(const AppLocale& locale) noexcept;

} // namespace tarvel
