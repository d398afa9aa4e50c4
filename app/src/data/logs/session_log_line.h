#pragma once

#include "data/logs/log_level.h"
#include "vpn_engine/engine_state.h"

#include <QString>

#include <optional>

namespace tarvel {

/// A line for the application log about a change of the engine's state.
struct SessionLogLine {
    LogLevel level = LogLevel::info;
    QString text;

    bool operator==(const SessionLogLine&) const = default;
};

/// The line for the change from `previous` (none for the first state seen) to `next`, or none when
/// the change is not worth a line.
[[nodiscard]] std::optional<SessionLogLine> sessionLogLine(const std::optional<QString>& errorCode, EngineState next,
                                                           std::optional<EngineState> previous);

} // namespace tarvel
