#include "update/core_update_phase.h"

namespace tarvel {

QString coreUpdatePhaseName(CoreUpdatePhase phase) {
    switch (phase) {
    case CoreUpdatePhase::idle:
        return QStringLiteral("idle");
    case CoreUpdatePhase::checking:
        return QStringLiteral("checking");
    case CoreUpdatePhase::upToDate:
        return QStringLiteral("upToDate");
    case CoreUpdatePhase::available:
        return QStringLiteral("available");
    case CoreUpdatePhase::downloading:
        return QStringLiteral("downloading");
    case CoreUpdatePhase::verifying:
        return QStringLiteral("verifying");
    case CoreUpdatePhase::staging:
        return QStringLiteral("staging");
    case CoreUpdatePhase::healthChecking:
        return QStringLiteral("healthChecking");
    case CoreUpdatePhase::activating:
        return QStringLiteral("activating");
    case CoreUpdatePhase::done:
        return QStringLiteral("done");
    case CoreUpdatePhase::failed:
        return QStringLiteral("failed");
    case CoreUpdatePhase::rolledBack:
        return QStringLiteral("rolledBack");
    case CoreUpdatePhase::awaitingRestart:
        return QStringLiteral("awaitingRestart");
    }
    return QStringLiteral("idle");
}

QString toString(CoreUpdatePhase phase) {
    return QStringLiteral("CoreUpdatePhase.") + coreUpdatePhaseName(phase);
}

} // namespace tarvel
