#pragma once

#include "transport/dns_tunnel_config.h"
#include "transport/dns_tunnel_transport.h"

#include <QStringList>

namespace tarvel {

/// The argument list of "dnstt-client" for one resolver: transport flag and address, "-pubkey",
/// "-utls" (doh and dot only, when a fingerprint is set), the domain and the listen address.
/// The values are passed trimmed, as validation judged them; the list goes to the program
/// directly, never through a shell.
[[nodiscard]] QStringList buildDnsttClientArgs(const DnsTunnelConfig& config, const DnsTunnelEndpoint& endpoint,
                                               const DnsResolver& resolver);

} // namespace tarvel
