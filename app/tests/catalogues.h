#pragma once

#include "i18n/app_localizations_lookup.h"

namespace tarvel::test {

/// The English and the Russian catalogue, for tables of texts in both languages.
inline const AppLocalizations& english() {
    return lookupAppLocalizations(AppLocale(QStringLiteral("en")));
}
inline const AppLocalizations& russian() {
    return lookupAppLocalizations(AppLocale(QStringLiteral("ru")));
}

} // namespace tarvel::test
