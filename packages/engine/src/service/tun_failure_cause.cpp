#include "service/tun_failure_cause.h"

namespace tarvel {

QString tunFailureCauseName(TunFailureCause cause) {
    switch (cause) {
    case TunFailureCause::recovered:
        return QStringLiteral("recovered");
    case TunFailureCause::conflictingVpn:
        return QStringLiteral("conflictingVpn");
    case TunFailureCause::coreCrashed:
        return QStringLiteral("coreCrashed");
    case TunFailureCause::wintunMissing:
        return QStringLiteral("wintunMissing");
    case TunFailureCause::unknown:
        break;
    }
    return QStringLiteral("unknown");
}

TunFailureCause classifyTunFailure(const HelperStatus& last, bool conflictingVpn) {
    if (last.tunUp) {
        return TunFailureCause::recovered;
    }
    if (conflictingVpn) {
        return TunFailureCause::conflictingVpn;
    }
    const bool coreError = last.coreError.has_value() && !last.coreError->isEmpty();
    if (last.coreRunning && !coreError) {
        return last.wintunPresent ? TunFailureCause::unknown : TunFailureCause::wintunMissing;
    }
    return TunFailureCause::coreCrashed;
}

} // namespace tarvel
