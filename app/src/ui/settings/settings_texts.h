#pragma once

#include "data/application/app_version_info.h"
#include "i18n/app_locale.h"
#include "palette/color_palette.h"
#include "state/async_value.h"
#include "theme/theme_mode.h"
#include "update/core_channel.h"
#include "update/core_update_state.h"

#include <QString>

#include <optional>

namespace tarvel {

class AppLocalizations;

/// What the settings screen joins its summary parts and a version's channel with.
inline constexpr const char16_t* kSettingsJoiner = u" · ";

/// A palette's label by its label key; a key the catalogue does not know shows the palette's id.
[[nodiscard]] QString settingsPaletteLabel(const AppLocalizations& texts, const ColorPalette& palette);
/// "System", "Light" or "Dark".
[[nodiscard]] QString settingsThemeShort(const AppLocalizations& texts, ThemeMode mode);
/// The supported language of the locale in its own name ("English", "Русский"); any other
/// language as its code in upper case.
[[nodiscard]] QString settingsLanguageEndonym(const AppLocale& locale);
/// "Stable" or "Alpha".
[[nodiscard]] QString coreChannelLabel(const AppLocalizations& texts, CoreChannel channel);
/// The status line of the core row for the updater's state; none for idle or before any state.
[[nodiscard]] std::optional<QString> coreStatusText(const AppLocalizations& texts,
                                                    const std::optional<CoreUpdateState>& state,
                                                    const std::optional<QString>& coreVersion);
/// The App version row's value: "v" and the version once loaded, "—" when the version asset could
/// not be read, none while it loads.
[[nodiscard]] std::optional<QString> appVersionText(const AppLocalizations& texts,
                                                    const state::AsyncValue<AppVersionInfo>& version);

} // namespace tarvel
