/*
 * Maps the stored theme name to a mode and back; an absent name and one that themeModeFromName
 * rejects both end as an empty optional, which value_or turns into dark.
 */
#include "data/settings/theme_mode_notifier.h"

namespace tarvel {

QCoro::Task<ThemeMode> ThemeModeNotifier::load(AppSettingsStore& store) {
    auto loading = store.loadThemeMode();
    const std::optional<QString> stored = co_await loading;
    std::optional<ThemeMode> mode = stored ? themeModeFromName(*stored) : std::nullopt;
    co_return mode.value_or(ThemeMode::dark);
}

QCoro::Task<void> ThemeModeNotifier::save(AppSettingsStore& store, ThemeMode mode) {
    auto saving = store.saveThemeMode(themeModeName(mode));
    co_await saving;
}

const state::AsyncNotifierProvider<ThemeModeNotifier> themeModeProvider("themeModeProvider");

} // namespace tarvel
