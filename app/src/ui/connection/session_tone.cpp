#include "ui/connection/session_tone.h"

#include "texts/session_status_word.h"

namespace tarvel {

bool isExitSilent(std::optional<bool> exitAnswers) {
    return exitAnswers == false;
}

SessionTone sessionToneFor(EngineState state, const std::optional<QString>& exitNode, bool exitSilent,
                           const std::optional<SessionFailure>& failure) {
    switch (state) {
    case EngineState::disconnected:
        return SessionTone::idle;
    case EngineState::connecting:
        return SessionTone::connecting;
    case EngineState::error:
        return SessionTone::error;
    case EngineState::connected:
        break;
    }
    if (isDirectExit(exitNode) || exitSilent || failure) {
        return SessionTone::warning;
    }
    return hasObservedExit(exitNode) ? SessionTone::ok : SessionTone::unverified;
}

QString sessionToneName(SessionTone tone) {
    switch (tone) {
    case SessionTone::idle:
        return QStringLiteral("idle");
    case SessionTone::connecting:
        return QStringLiteral("connecting");
    case SessionTone::ok:
        return QStringLiteral("ok");
    case SessionTone::unverified:
        return QStringLiteral("unverified");
    case SessionTone::warning:
        return QStringLiteral("warning");
    case SessionTone::error:
        return QStringLiteral("error");
    }
    return {};
}

} // namespace tarvel
