#pragma once

#include "data/settings/settings_notifier.h"
#include "theme/theme_mode.h"

namespace tarvel {

/// The theme setting: the stored mode of exactly that name, else `dark`.
class ThemeModeNotifier final : public SettingsNotifier<ThemeMode> {
protected:
    QCoro::Task<ThemeMode> load(AppSettingsStore& store) override;
    QCoro::Task<void> save(AppSettingsStore& store, ThemeMode mode) override;
};

extern const state::AsyncNotifierProvider<ThemeModeNotifier> themeModeProvider;

} // namespace tarvel
