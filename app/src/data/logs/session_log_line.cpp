/*
 * Picks a line from the new engine state; the previous state serves only to tell whether this is
 * the first one seen.
 */
#include "data/logs/session_log_line.h"

namespace tarvel {

std::optional<SessionLogLine> sessionLogLine(const std::optional<QString>& errorCode, EngineState next,
                                             std::optional<EngineState> previous) {
    const bool first = !previous.has_value();
    switch (next) {
    case EngineState::error:
        // A missing code and an empty one both read as "unknown".
        return SessionLogLine{LogLevel::error,
                              QStringLiteral("Connect failed: ") + (errorCode && !errorCode->isEmpty() ? *errorCode : QStringLiteral("unknown"))};
    case EngineState::connected:
        // Only a session already up at first sight gets this line; going from connecting to
        // connected gives none.
        if (first) {
            return SessionLogLine{LogLevel::info, QStringLiteral("Connected")};
        }
        break;
    case EngineState::connecting:
        return SessionLogLine{LogLevel::debug, QStringLiteral("Connecting")};
    case EngineState::disconnected:
        if (first) {
            return SessionLogLine{LogLevel::debug, QStringLiteral("Launched with no session")};
        }
        break;
    }
    return std::nullopt;
}

} // namespace tarvel
