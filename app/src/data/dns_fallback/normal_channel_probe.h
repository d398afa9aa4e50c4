#pragma once

#include "transport/dns_tunnel_config.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

namespace tarvel {

/// Whether the normal proxy server that the tunnel stands in for answers a TCP connect within
/// `timeout` while the tunnel carries the traffic. Only a server the tunnel's core configuration
/// routes around the tunnel is tried (see `directOutboundServer`): any other connect would run
/// through the tunnel itself and prove nothing, so it answers false at once, as does a
/// configuration without an outbound server or with a port that is not a TCP port. Never fails.
QCoro::Task<bool> probeNormalChannelDirect(std::optional<DnsTunnelConfig> config,
                                           std::chrono::milliseconds timeout = std::chrono::seconds(5));

} // namespace tarvel
