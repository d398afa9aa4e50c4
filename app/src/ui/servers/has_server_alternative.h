#pragma once

#include "state/async_value.h"
#include "state/ref.h"
#include "vpn_engine/proxy_topology.h"
#include "vpn_engine/routing_mode.h"

#include <optional>

namespace tarvel {

/// Whether the user has another server to switch to in the routing mode: none while the topology
/// or the mode has no value yet (not "no"), else whether any selectable group is offered.
[[nodiscard]] std::optional<bool> hasServerAlternative(const state::AsyncValue<std::optional<ProxyTopology>>& topology,
                                                       const state::AsyncValue<RoutingMode>& mode);

/// The same over the graph, watching the topology and the mode (the caller rebuilds with them).
[[nodiscard]] std::optional<bool> hasServerAlternative(const state::Ref& ref);

} // namespace tarvel
