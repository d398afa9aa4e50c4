#include "vpn_engine/engine_state.h"

namespace tarvel {

QString engineStateName(EngineState state) {
    switch (state) {
    case EngineState::disconnected:
        return QStringLiteral("disconnected");
    case EngineState::connecting:
        return QStringLiteral("connecting");
    case EngineState::connected:
        return QStringLiteral("connected");
    case EngineState::error:
        return QStringLiteral("error");
    }
    return {};
}

QString toString(EngineState state) {
    return QStringLiteral("EngineState.") + engineStateName(state);
}

} // namespace tarvel
