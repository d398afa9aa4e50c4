#pragma once

#include <QString>

namespace tarvel {

/// What one tick of the failover state machine asks for.
enum class FailoverSignal { none, enterSuspect, escalate, recover };

/// "FailoverSignal." and the value name.
[[nodiscard]] QString toString(FailoverSignal value);
/// The value name alone.
[[nodiscard]] QString failoverSignalName(FailoverSignal value);

} // namespace tarvel
