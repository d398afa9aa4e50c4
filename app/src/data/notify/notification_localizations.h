#pragma once

#include "i18n/app_localizations.h"
#include "state/provider_container.h"
#include "state/ref.h"

namespace tarvel {

/// The catalogue for notification texts: the language of `localeProvider` when it has one, else
/// the platform locale's default (`defaultAppLocale`). Never fails: any failure gives English.
[[nodiscard]] const AppLocalizations& notificationLocalizations(const state::Ref& ref) noexcept;
[[nodiscard]] const AppLocalizations& notificationLocalizations(state::ProviderContainer& container) noexcept;

} // namespace tarvel
