#include "failover/failover_signal.h"

namespace tarvel {

QString failoverSignalName(FailoverSignal value) {
    switch (value) {
    case FailoverSignal::none:
        return QStringLiteral("none");
    case FailoverSignal::enterSuspect:
        return QStringLiteral("enterSuspect");
    case FailoverSignal::escalate:
        return QStringLiteral("escalate");
    case FailoverSignal::recover:
        return QStringLiteral("recover");
    }
    return {};
}

QString toString(FailoverSignal value) {
    return QStringLiteral("FailoverSignal.") + failoverSignalName(value);
}

} // namespace tarvel
