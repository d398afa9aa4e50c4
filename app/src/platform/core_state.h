#pragma once

#include <QString>

namespace tarvel {

/// The state of the installed privileged core.
enum class CoreState {
    missing,  ///< no core executable
    unusable, ///< it does not run or report a version
    stale,    ///< it reports another version than the pinned one
    pinned,   ///< it reports the pinned version
};

/// "CoreState." and the value name.
[[nodiscard]] QString toString(CoreState state);
/// The value name alone ("pinned").
[[nodiscard]] QString coreStateName(CoreState state);

} // namespace tarvel
