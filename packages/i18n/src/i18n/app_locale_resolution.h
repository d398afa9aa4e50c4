#pragma once

#include "i18n/app_locale.h"
#include "i18n/app_locale_option.h"

#include <QList>
#include <QString>

#include <optional>

namespace tarvel {

/// The supported locales in order: English (the default and fallback), then Russian.
[[nodiscard]] const QList<AppLocale>& appSupportedLocales();

/// The languages offered to the user, in the order of appSupportedLocales().
[[nodiscard]] const QList<AppLocaleOption>& appLocaleOptions();

/// Maps any locale onto one of `supported` (which must not be empty): first a locale of the same
/// language whose countries agree (either absent or equal), then any of the same language, else
/// the first supported locale.
[[nodiscard]] AppLocale canonicalizeLocale(const AppLocale& locale, const QList<AppLocale>& supported);

/// canonicalizeLocale over appSupportedLocales(): every Russian locale gives Russian, every
/// other English.
[[nodiscard]] AppLocale canonicalizeAppLocale(const AppLocale& locale);

/// The locale to use from the saved language choice (none or empty when the user made none) and
/// the platform's locale: the saved choice when it names a supported language, else the
/// platform's language when supported, else English. Only languages count, never countries.
[[nodiscard]] AppLocale resolveAppLocale(const std::optional<QString>& savedCode, const AppLocale& platformLocale);

/// The locale to use before the saved choice is known.
[[nodiscard]] AppLocale defaultAppLocale(const AppLocale& platformLocale);

} // namespace tarvel
