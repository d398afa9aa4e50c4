#include "failover/failover_phase.h"

namespace tarvel {

QString failoverPhaseName(FailoverPhase value) {
    switch (value) {
    case FailoverPhase::healthy:
        return QStringLiteral("healthy");
    case FailoverPhase::suspect:
        return QStringLiteral("suspect");
    case FailoverPhase::degraded:
        return QStringLiteral("degraded");
    case FailoverPhase::engaged:
        return QStringLiteral("engaged");
    }
    return {};
}

QString toString(FailoverPhase value) {
    return QStringLiteral("FailoverPhase.") + failoverPhaseName(value);
}

} // namespace tarvel
