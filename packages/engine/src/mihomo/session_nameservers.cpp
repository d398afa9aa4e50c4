#include "mihomo/session_nameservers.h"

namespace tarvel {

QList<DnsResolver> publicFallbackResolvers() {
    return {
        DnsResolver{DnsResolverKind::udp, QStringLiteral("1.1.1.1:53")},
        DnsResolver{DnsResolverKind::udp, QStringLiteral("8.8.8.8:53")},
        DnsResolver{DnsResolverKind::udp, QStringLiteral("9.9.9.9:53")},
    };
}

QCoro::Task<QStringList> resolveFakeIpNameservers(RememberingSystemDns* systemDns, ConfigLogFn log) {
    QList<DnsResolver> resolvers;
    if (systemDns) {
        try {
            auto read = systemDns->current();
            resolvers = co_await std::move(read);
        } catch (...) {
            resolvers.clear();
        }
    }
    if (resolvers.isEmpty()) {
        if (log) {
            log(QStringLiteral("no OS resolvers found — using the public chain"));
        }
        resolvers = publicFallbackResolvers();
    }
    co_return bareNameservers(dedupResolvers(resolvers));
}

QStringList bareNameservers(const QList<DnsResolver>& resolvers) {
    QStringList entries;
    for (const auto& resolver : resolvers) {
        QString address = resolver.address;
        if (address.endsWith(QLatin1String(":53"))) {
            address.chop(3);
        }
        entries.append(address);
    }
    return entries;
}

} // namespace tarvel
