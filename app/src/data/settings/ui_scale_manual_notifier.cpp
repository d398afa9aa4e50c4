#include "data/settings/ui_scale_manual_notifier.h"

#include <cmath>

namespace tarvel {

QCoro::Task<std::optional<double>> UiScaleManualNotifier::load(AppSettingsStore& store) {
    auto loading = store.loadUiScaleManual();
    const std::optional<double> stored = co_await loading;
    // A hand-edited 0, a negative or a huge number must not collapse every layout.
    if (stored && (!std::isfinite(*stored) || !(*stored > 0))) {
        co_return std::nullopt;
    }
    co_return stored;
}

QCoro::Task<void> UiScaleManualNotifier::save(AppSettingsStore& store, std::optional<double> scale) {
    auto saving = store.saveUiScaleManual(scale);
    co_await saving;
}

const state::AsyncNotifierProvider<UiScaleManualNotifier> uiScaleManualProvider("uiScaleManualProvider");

} // namespace tarvel
