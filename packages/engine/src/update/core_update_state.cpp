#include "update/core_update_state.h"

#include <utility>

namespace tarvel {

CoreUpdateState CoreUpdateState::of(CoreUpdatePhase phase, std::optional<CoreRelease> release) {
    CoreUpdateState state;
    state.phase = phase;
    state.release = std::move(release);
    return state;
}

CoreUpdateState CoreUpdateState::failure(QString errorCode, std::optional<CoreRelease> release) {
    CoreUpdateState state = of(CoreUpdatePhase::failed, std::move(release));
    state.errorCode = std::move(errorCode);
    return state;
}

} // namespace tarvel
