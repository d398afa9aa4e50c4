#pragma once

#include <QString>

namespace tarvel {

/// Where the core updater stands; published with every `CoreUpdateState`.
enum class CoreUpdatePhase {
    idle,
    checking,
    upToDate,
    available,
    downloading,
    verifying,
    staging,
    healthChecking,
    activating,
    done,
    failed,
    rolledBack,
    awaitingRestart,
};

/// The value's name ("healthChecking").
[[nodiscard]] QString coreUpdatePhaseName(CoreUpdatePhase phase);

/// "CoreUpdatePhase." and the value's name.
[[nodiscard]] QString toString(CoreUpdatePhase phase);

} // namespace tarvel
