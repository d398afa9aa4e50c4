#pragma once

#include "vpn_engine/engine_state.h"

#include <QString>
#include <optional>

namespace tarvel {

/// The engine's state, with the failure code when the state is `error`.
struct EngineStatus {
    EngineState state = EngineState::disconnected;
    /// One of the `EngineErrorCode` codes when `state` is `error`, otherwise none.
    std::optional<QString> errorCode;

    /// "EngineStatus(EngineState.error, core_start_failed)"; the code part only when present.
    [[nodiscard]] QString toString() const;

    bool operator==(const EngineStatus&) const = default;
};

} // namespace tarvel
