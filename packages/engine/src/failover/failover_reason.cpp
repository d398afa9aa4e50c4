#include "failover/failover_reason.h"

namespace tarvel {

QString failoverReasonName(FailoverReason value) {
    switch (value) {
    case FailoverReason::ok:
        return QStringLiteral("ok");
    case FailoverReason::latencyFail:
        return QStringLiteral("latencyFail");
    case FailoverReason::deadNoData:
        return QStringLiteral("deadNoData");
    case FailoverReason::throttled:
        return QStringLiteral("throttled");
    case FailoverReason::linkBottleneck:
        return QStringLiteral("linkBottleneck");
    case FailoverReason::recovered:
        return QStringLiteral("recovered");
    }
    return {};
}

QString toString(FailoverReason value) {
    return QStringLiteral("FailoverReason.") + failoverReasonName(value);
}

} // namespace tarvel
