#pragma once

#include "platform/tray/tray_menu.h"
#include "vpn_engine/proxy_topology.h"
#include "vpn_engine/routing_mode.h"

#include <optional>
#include <vector>

namespace tarvel {

/// The groups whose server a user can switch in `mode`: in `global` mode only the selector
/// "GLOBAL", otherwise every selector but "GLOBAL"; each must offer at least two servers.
[[nodiscard]] std::vector<TrayServerGroup> selectableServerGroups(const std::optional<ProxyTopology>& topology,
                                                                  RoutingMode mode);

} // namespace tarvel
