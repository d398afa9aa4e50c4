#include "platform/core_state.h"

namespace tarvel {

QString coreStateName(CoreState state) {
    switch (state) {
    case CoreState::missing:
        return QStringLiteral("missing");
    case CoreState::unusable:
        return QStringLiteral("unusable");
    case CoreState::stale:
        return QStringLiteral("stale");
    case CoreState::pinned:
        return QStringLiteral("pinned");
    }
    return {};
}

QString toString(CoreState state) { return QStringLiteral("CoreState.") + coreStateName(state); }

} // namespace tarvel
