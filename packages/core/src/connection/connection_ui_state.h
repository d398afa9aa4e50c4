#pragma once

#include "base/timestamp.h"
#include "connection/routing_mode_apply_status.h"
#include "vpn_engine/engine_state.h"
#include "vpn_engine/traffic.h"

#include <QString>
#include <cstdint>
#include <exception>
#include <optional>

namespace tarvel {

/// The connection snapshot that every screen, the tray and the application listener read. A new
/// value is published for every change.
struct ConnectionUiState {
    /// State of the engine's last status event.
    EngineState state = EngineState::disconnected;
    /// State of the last routing-mode application.
    RoutingModeApplyStatus routingStatus = RoutingModeApplyStatus::idle;
    /// Why the last application failed (`failed`) or the mode read of an adopted session failed
    /// (`unconfirmed`); null otherwise.
    std::exception_ptr routingError;
    /// The error code of the engine's last status.
    std::optional<QString> errorCode;
    /// The latest traffic frame; none unless connected.
    std::optional<Traffic> traffic;
    /// When the current session began; none unless connected.
    std::optional<Timestamp> sessionStart;
    /// Bytes sent in the current session; keeps the last session's value after it ends.
    std::int64_t sessionUp = 0;
    /// Bytes received in the current session; as `sessionUp`.
    std::int64_t sessionDown = 0;
    /// Whether the last finished probe of the exit got an answer; none while unknown.
    std::optional<bool> exitAnswers;
    /// The final node the session's exit resolves to; "DIRECT" in direct mode.
    std::optional<QString> exitNode;
    /// The group or node being probed; none unless connected.
    std::optional<QString> exitTarget;
    /// Delay in milliseconds of the last answered probe.
    std::optional<std::int64_t> latencyMs;

    /// A one-line description for logs and test output (the routing error as its message).
    [[nodiscard]] QString toString() const;

    bool operator==(const ConnectionUiState&) const = default;
};

} // namespace tarvel
