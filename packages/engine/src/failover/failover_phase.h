#pragma once

#include <QString>

namespace tarvel {

/// How far the failover has gone with the current exit.
enum class FailoverPhase { healthy, suspect, degraded, engaged };

/// "FailoverPhase." and the value name.
[[nodiscard]] QString toString(FailoverPhase value);
/// The value name alone.
[[nodiscard]] QString failoverPhaseName(FailoverPhase value);

} // namespace tarvel
