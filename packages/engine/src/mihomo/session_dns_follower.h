#pragma once

#include "mihomo/remembering_system_dns.h"

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace tarvel {

/// Keeps a session's DNS upstream on the host's resolvers: every `every`th health-watch tick it
/// re-reads them and, when the set really changed, hands the new list to the session to apply.
/// Lists are compared as sets of entries trimmed, in lower case and without ":53", so another
/// order or spelling of the same servers never reloads the core.
class SessionDnsFollower {
public:
    using Log = std::function<void(const QString&)>;
    /// Puts the new upstream in force; a failure keeps the old one.
    using Apply = std::function<QCoro::Task<void>(QStringList)>;
    /// Whether the session that asked is still the current one.
    using IsCurrent = std::function<bool()>;

    SessionDnsFollower(Log log, std::shared_ptr<SystemDnsResolvers> resolvers, int every = 12);
    ~SessionDnsFollower();
    SessionDnsFollower(const SessionDnsFollower&) = delete;
    SessionDnsFollower& operator=(const SessionDnsFollower&) = delete;

    /// The session's initial nameservers (the host's, else the public chain); they become the
    /// upstream and the tick count starts again.
    QCoro::Task<QStringList> resolve();
    /// One watch tick: the new upstream when this tick checked and found a change; never fails.
    QCoro::Task<std::optional<QStringList>> onWatchTick();
    /// One watch tick that applies a change while the session is current; never fails.
    QCoro::Task<void> follow(Apply apply, IsCurrent isCurrent);

    /// The new upstream for a fresh read of the host's resolvers, or none when nothing changed
    /// (an empty read is no change).
    [[nodiscard]] static std::optional<QStringList> upstreamForNetworkChange(const QStringList& current,
                                                                            const QList<DnsResolver>& read);

    [[nodiscard]] const QStringList& upstream() const { return m_upstream; }
    [[nodiscard]] RememberingSystemDns& systemDns() { return m_systemDns; }

private:
    Log m_log;
    RememberingSystemDns m_systemDns;
    int m_every;
    QStringList m_upstream;
    int m_ticks = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tarvel
