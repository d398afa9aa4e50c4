/*
 * Reduces the engine's state and what is known of the exit to one tone; exit and failure matter
 * only once connected.
 */
#include "ui/connection/session_tone.h"

#include "texts/session_status_word.h"

namespace tarvel {

bool isExitSilent(std::optional<bool> exitAnswers) {
    // An empty optional does not equal false, so only a definite no counts.
    return exitAnswers == false;
}

Tone::Value sessionToneFor(EngineState state, const std::optional<QString>& exitNode, bool exitSilent,
                           const std::optional<SessionFailure>& failure) {
    switch (state) {
    case EngineState::disconnected:
        return Tone::Idle;
    case EngineState::connecting:
        return Tone::Connecting;
    case EngineState::error:
        return Tone::Error;
    case EngineState::connected:
        break;
    }
    // Tested before the observed exit, so a named exit that is silent still warns.
    if (isDirectExit(exitNode) || exitSilent || failure) {
        return Tone::Warning;
    }
    return hasObservedExit(exitNode) ? Tone::Ok : Tone::Unverified;
}

} // namespace tarvel
