#pragma once

#include "transport/dns_tunnel_config.h"
#include "transport/dns_tunnel_transport.h"

#include <QList>

#include <optional>
#include <string>

namespace tarvel {

/// The public DNS-over-HTTPS resolver used when no tunnel resolver gives an IPv4 nameserver.
inline constexpr const char* kDnsTunnelFallbackNameserver = "https://1.1.1.1/dns-query";
/// The connectivity check of the fallback group over several tunnels.
inline constexpr const char* kDnsTunnelHealthCheckUrl = "http://www.gstatic.com/generate_204";

/// The core configuration (JSON text) that sends all traffic through the tunnel endpoints, given
/// in the order of the configuration's resolvers, while the tunnel's own DNS queries to those
/// resolvers stay outside. Throws std::invalid_argument when `endpoints` is empty.
[[nodiscard]] std::string buildDnsTunnelClashConfig(const DnsTunnelConfig& config,
                                                    const QList<DnsTunnelEndpoint>& endpoints);

/// The normal proxy server's address when the tunnel's core configuration routes it around the
/// tunnel (transport mode, an IPv4 literal): the only server a connection reaches directly while
/// the tunnel carries everything else. None otherwise.
[[nodiscard]] std::optional<QString> directOutboundServer(const DnsTunnelConfig& config);

/// Whether `text` is a dotted IPv4 address: four numbers 0 to 255 without leading zeros.
[[nodiscard]] bool isIpv4Literal(const QString& text);

} // namespace tarvel
