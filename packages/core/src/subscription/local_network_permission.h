#pragma once

#include <qcoro/qcorotask.h>

namespace tarvel {

/// The host's answer on access to local-network addresses.
enum class LocalNetworkPermissionDecision { allowed, alreadyAllowed, refused };

/// The host's gate on local-network addresses, for which a subscription fetch waits (iOS only;
/// none on macOS).
class LocalNetworkPermission {
public:
    virtual ~LocalNetworkPermission() = default;
    virtual QCoro::Task<LocalNetworkPermissionDecision> waitForDecision() = 0;
};

} // namespace tarvel
