#pragma once

#include "service/tun_failure_cause.h"

#include <QString>

namespace tarvel {

class AppLocalizations;

/// The one-line text for a TUN adapter that did not come up; `recovered` and `unknown` share
/// the general one.
[[nodiscard]] QString tunFailureMessage(const AppLocalizations& catalogue, TunFailureCause cause);

} // namespace tarvel
