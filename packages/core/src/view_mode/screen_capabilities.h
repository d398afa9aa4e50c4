#pragma once

#include "view_mode/view_mode.h"

namespace tarvel {

/// What the settings screens show in one view mode.
struct ScreenCapabilities {
    /// Shown in both views.
    bool showEssentials = true;
    /// The routing-mode row and the routing word of the settings summary.
    bool showRoutingMode = false;
    /// Excluded apps, bypass rules, no tunnel no internet, active connections, interface scale and
    /// the bypass screen's extra controls.
    bool showAdvancedTools = false;

    bool operator==(const ScreenCapabilities&) const = default;
};

/// The screen switches of `mode`: routing mode and advanced tools only in `advanced`.
[[nodiscard]] ScreenCapabilities resolveCapabilities(ViewMode mode);

} // namespace tarvel
