#pragma once

#include "connection/session_failure.h"
#include "vpn_engine/engine_state.h"

#include <QString>

#include <optional>

namespace tarvel {

/// The colour class of a session's status; the views map each tone to a colour.
enum class SessionTone { idle, connecting, ok, unverified, warning, error };

/// The exit is silent when its last probe got no answer (`exitAnswers` false); not yet knowing
/// (none) is not silence.
[[nodiscard]] bool isExitSilent(std::optional<bool> exitAnswers);

/// The tone that goes with `sessionStatusWord` of the same inputs: a connected session is
/// `warning` with a direct or silent exit or a failure, `ok` with an observed exit, else
/// `unverified`.
[[nodiscard]] SessionTone sessionToneFor(EngineState state, const std::optional<QString>& exitNode, bool exitSilent,
                                         const std::optional<SessionFailure>& failure);

/// The value name ("warning").
[[nodiscard]] QString sessionToneName(SessionTone tone);

} // namespace tarvel
