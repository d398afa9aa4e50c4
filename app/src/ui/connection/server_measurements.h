#pragma once

#include "base/clock.h"
#include "base/shared_map.h"
#include "base/timestamp.h"
#include "vpn_engine/proxy_group.h"
#include "vpn_engine/proxy_node.h"

#include <QString>

#include <map>
#include <optional>

namespace tarvel {

class AppLocalizations;

/// The age of a measurement against the clock's now, in whole minutes or, from an hour on, whole
/// hours (both truncated); under a minute, or in the future, "Measured just now".
[[nodiscard]] QString measuredAgoLabel(const AppLocalizations& catalogue, Timestamp measuredAt,
                                       const Clock& clock = *Clock::system());

/// The measured carrying member of the group with the smallest delay (the earlier one on a tie);
/// none when fewer than two members are measured. Pseudo-exits never count.
[[nodiscard]] std::optional<QString> fastestMeasuredMember(const ProxyGroup& group,
                                                           const SharedMap<QString, ProxyNode>& nodes);

} // namespace tarvel
