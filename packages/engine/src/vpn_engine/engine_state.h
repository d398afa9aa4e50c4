#pragma once

#include <QString>

namespace tarvel {

/// Where the engine's session stands.
enum class EngineState { disconnected, connecting, connected, error };

/// "EngineState." and the value name.
[[nodiscard]] QString toString(EngineState state);
/// The value name alone ("connected").
[[nodiscard]] QString engineStateName(EngineState state);

} // namespace tarvel
