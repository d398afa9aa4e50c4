#pragma once

#include "connection/session_failure.h"
#include "state/state.h"
#include "vpn_engine/engine_state.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace tarvel {

/// What the home view, the tray and the session notice show of the connection.
struct ConnectionSummary {
    std::optional<QString> errorCode;
    std::optional<std::int64_t> exitLatencyMs;
    /// The node the exit resolves to.
    std::optional<QString> exitNode;
    /// The exit did not answer its last probe (not merely unknown).
    bool exitSilent = false;
    /// The group or node being probed.
    std::optional<QString> exitTarget;
    std::optional<SessionFailure> failure;
    EngineState state = EngineState::disconnected;
    /// The engine holds all traffic blocked.
    bool trafficHeld = false;

    bool operator==(const ConnectionSummary&) const = default;
};

/// The summary of the latest connection state, the traffic block and the session failure; the
/// defaults while there is no connection state yet.
extern const state::Provider<ConnectionSummary> connectionSummaryProvider;

} // namespace tarvel
