#pragma once

#include "transport/dns_tunnel_config.h"

#include <QString>

namespace tarvel::test {

/// A plain-UDP resolver at `address`, as the user writes it.
inline DnsResolver udp(const char* address) { return {DnsResolverKind::udp, QString::fromUtf8(address)}; }

/// A tunnel to "t.example.com" through `resolvers`, under the public key `pubkey`.
inline DnsTunnelConfig tunnel(QList<DnsResolver> resolvers, QString pubkey = QString(64, QLatin1Char('f'))) {
    DnsTunnelConfig config;
    config.domain = QStringLiteral("t.example.com");
    config.pubkey = std::move(pubkey);
    config.resolvers = std::move(resolvers);
    return config;
}

} // namespace tarvel::test
