#pragma once

#include "data/settings/settings_notifier.h"
#include "view_mode/view_mode.h"

#include <optional>

namespace tarvel {

/// The view mode the user pinned: the stored mode of exactly that name, else none (the mode
/// follows the active subscription). Setting none removes the key.
class PinnedViewModeNotifier final : public SettingsNotifier<std::optional<ViewMode>> {
protected:
    QCoro::Task<std::optional<ViewMode>> load(AppSettingsStore& store) override;
    QCoro::Task<void> save(AppSettingsStore& store, std::optional<ViewMode> mode) override;
};

extern const state::AsyncNotifierProvider<PinnedViewModeNotifier> pinnedViewModeProvider;

} // namespace tarvel
