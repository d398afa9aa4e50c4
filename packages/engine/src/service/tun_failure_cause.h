#pragma once

#include "service/helper_status.h"

#include <QString>

namespace tarvel {

/// Why the TUN adapter did not come up after a connect. The order is shared with the home screen's
/// failure texts.
enum class TunFailureCause {
    recovered,
    conflictingVpn,
    coreCrashed,
    wintunMissing,
    unknown,
};

/// The cause's name as it goes into event parameters ("recovered", "conflictingVpn", ...).
[[nodiscard]] QString tunFailureCauseName(TunFailureCause cause);

/// The cause the last helper status points to: an adapter that is up has recovered; else another VPN
/// holding the adapter wins; a core that runs without an error leaves only the driver (missing) or
/// nothing known; a core that stopped or reported an error has crashed.
[[nodiscard]] TunFailureCause classifyTunFailure(const HelperStatus& last, bool conflictingVpn);

} // namespace tarvel
