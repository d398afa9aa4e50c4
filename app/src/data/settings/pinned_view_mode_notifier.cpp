/*
 * Turns the stored name into an optional view mode and back; an absent name and an unknown one
 * both load as none, and none is saved as a null QString.
 */
#include "data/settings/pinned_view_mode_notifier.h"

namespace tarvel {

QCoro::Task<std::optional<ViewMode>> PinnedViewModeNotifier::load(AppSettingsStore& store) {
    auto loading = store.loadViewMode();
    const std::optional<QString> stored = co_await loading;
    co_return stored ? viewModeFromName(*stored) : std::nullopt;
}

QCoro::Task<void> PinnedViewModeNotifier::save(AppSettingsStore& store, std::optional<ViewMode> mode) {
    // The empty name removes the key.
    auto saving = store.saveViewMode(mode ? viewModeName(*mode) : QString());
    co_await saving;
}

const state::AsyncNotifierProvider<PinnedViewModeNotifier> pinnedViewModeProvider("pinnedViewModeProvider");

} // namespace tarvel
