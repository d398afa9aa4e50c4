#pragma once

#include "data/session/capture_mode.h"
#include "state/provider_container.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace tarvel {

class ActionContext;

/// The Tunnel / System proxy choice of the Protection row.
using SettingsCaptureModeChange =
    std::function<QCoro::Task<void>(std::shared_ptr<ActionContext> context, state::ProviderContainer& container, CaptureMode mode)>;
/// A removal started from a settings row; it reports its own outcome.
using SettingsRemoval = std::function<QCoro::Task<void>(std::shared_ptr<ActionContext> context, state::ProviderContainer& container)>;

/// The flows the settings rows start but do not own; a missing one makes its control do nothing.
struct SettingsActions {
    SettingsCaptureModeChange setCaptureMode;
    SettingsRemoval uninstallProtectionService;
    SettingsRemoval uninstallAppFromMachine;
};

/// The application's own flows for the rows.
[[nodiscard]] SettingsActions defaultSettingsActions();

} // namespace tarvel
