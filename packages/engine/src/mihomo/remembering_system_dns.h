#pragma once

#include "mihomo/system_dns_resolvers.h"

#include <memory>

namespace tarvel {

/// Wraps the host's resolver reader and answers the last non-empty list while the host briefly
/// reports none (a network change in progress), so a session keeps its upstream.
class RememberingSystemDns final : public SystemDnsResolvers {
public:
    explicit RememberingSystemDns(std::shared_ptr<SystemDnsResolvers> resolvers = nullptr);

    /// The wrapped reader's answer when it is not empty, else the last non-empty one. Never fails:
    /// a missing reader or a failing read counts as an empty answer.
    QCoro::Task<QList<DnsResolver>> current() override;

    /// The last non-empty answer; empty until one came.
    [[nodiscard]] const QList<DnsResolver>& lastKnown() const { return m_lastKnown; }

private:
    std::shared_ptr<SystemDnsResolvers> m_resolvers;
    QList<DnsResolver> m_lastKnown;
};

} // namespace tarvel
