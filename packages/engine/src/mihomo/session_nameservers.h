#pragma once

#include "mihomo/fake_ip_dns.h"
#include "mihomo/remembering_system_dns.h"

#include <QStringList>
#include <qcoro/qcorotask.h>

namespace tarvel {

/// The public resolvers used when the host reports none (plain UDP on port 53, in this order).
[[nodiscard]] QList<DnsResolver> publicFallbackResolvers();

/// The session's upstream nameservers: the host's resolvers (through `systemDns`, which must
/// outlive the call; none counts as no resolvers), else the public chain; de-duplicated and
/// written as nameserver entries. Never fails.
QCoro::Task<QStringList> resolveFakeIpNameservers(RememberingSystemDns* systemDns, ConfigLogFn log = {});

/// Each resolver's address as a nameserver entry: a trailing ":53" is dropped, nothing else changes.
[[nodiscard]] QStringList bareNameservers(const QList<DnsResolver>& resolvers);

} // namespace tarvel
