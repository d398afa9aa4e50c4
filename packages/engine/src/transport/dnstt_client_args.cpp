#include "transport/dnstt_client_args.h"

namespace tarvel {

QStringList buildDnsttClientArgs(const DnsTunnelConfig& config, const DnsTunnelEndpoint& endpoint,
                                 const DnsResolver& resolver) {
    QStringList args;
    switch (resolver.kind) {
    case DnsResolverKind::udp:
        args << QStringLiteral("-udp");
        break;
    case DnsResolverKind::dot:
        args << QStringLiteral("-dot");
        break;
    case DnsResolverKind::doh:
        args << QStringLiteral("-doh");
        break;
    }
    args << resolver.address.trimmed();
    args << QStringLiteral("-pubkey") << config.pubkey.trimmed();
    if (config.utls && !config.utls->trimmed().isEmpty() && resolver.kind != DnsResolverKind::udp) {
        args << QStringLiteral("-utls") << config.utls->trimmed();
    }
    args << config.domain.trimmed();
    args << endpoint.toString();
    return args;
}

} // namespace tarvel
