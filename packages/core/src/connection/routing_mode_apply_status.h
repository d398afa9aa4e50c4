#pragma once

#include <QString>

namespace tarvel {

/// Where the application of the routing mode stands.
enum class RoutingModeApplyStatus {
    /// Nothing pending: the last application succeeded, or there was none.
    idle,
    /// A connect or a mode change is under way.
    applying,
    /// The last application failed; the state's `routingError` holds why.
    failed,
    /// An adopted session whose mode is not known yet, or differs from the mode the user chose.
    unconfirmed,
};

/// "RoutingModeApplyStatus." and the value name.
[[nodiscard]] QString toString(RoutingModeApplyStatus status);
/// The value name alone ("applying").
[[nodiscard]] QString routingModeApplyStatusName(RoutingModeApplyStatus status);

} // namespace tarvel
