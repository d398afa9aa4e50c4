#pragma once

#include "connection/session_failure.h"
#include "controls/tone.h"
#include "vpn_engine/engine_state.h"

#include <QString>

#include <optional>

namespace tarvel {

/// The exit is silent when its last probe got no answer (`exitAnswers` false); not yet knowing
/// (none) is not silence.
[[nodiscard]] bool isExitSilent(std::optional<bool> exitAnswers);

/// The tone that goes with `sessionStatusWord` of the same inputs: a connected session is
/// `warning` with a direct or silent exit or a failure, `ok` with an observed exit, else
/// `unverified`.
[[nodiscard]] Tone::Value sessionToneFor(EngineState state, const std::optional<QString>& exitNode, bool exitSilent,
                                         const std::optional<SessionFailure>& failure);

} // namespace tarvel
