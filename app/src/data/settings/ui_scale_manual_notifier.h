#pragma once

#include "data/settings/settings_notifier.h"

#include <optional>

namespace tarvel {

/// The UI scale the user set by hand: any stored number as a real, else none (automatic scale).
/// A stored number that is not finite or not above 0 reads as none (the file keeps it); setting
/// none removes the key.
class UiScaleManualNotifier final : public SettingsNotifier<std::optional<double>> {
protected:
    QCoro::Task<std::optional<double>> load(AppSettingsStore& store) override;
    QCoro::Task<void> save(AppSettingsStore& store, std::optional<double> scale) override;
};

extern const state::AsyncNotifierProvider<UiScaleManualNotifier> uiScaleManualProvider;

} // namespace tarvel
