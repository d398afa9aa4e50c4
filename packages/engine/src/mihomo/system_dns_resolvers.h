#pragma once

#include "transport/dns_resolver.h"

#include <QList>
#include <qcoro/qcorotask.h>

namespace tarvel {

/// The host's own DNS resolvers, as the operating system reports them.
class SystemDnsResolvers {
public:
    virtual ~SystemDnsResolvers() = default;

    /// The resolvers in force right now; empty when the host reports none.
    virtual QCoro::Task<QList<DnsResolver>> current() = 0;
};

} // namespace tarvel
