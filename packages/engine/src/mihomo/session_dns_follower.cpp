#include "mihomo/session_dns_follower.h"

#include "mihomo/fail_closed_guard.h"
#include "mihomo/session_nameservers.h"

#include <QSet>

#include <utility>

namespace tarvel {

namespace {

QSet<QString> normalised(const QStringList& entries) {
    QSet<QString> out;
    for (const QString& entry : entries) {
        QString text = entry.trimmed().toLower();
        if (text.endsWith(QLatin1String(":53"))) {
            text.chop(3);
        }
        out.insert(text);
    }
    return out;
}

} // namespace

SessionDnsFollower::SessionDnsFollower(Log log, std::shared_ptr<SystemDnsResolvers> resolvers, int every)
    : m_log(std::move(log)), m_systemDns(std::move(resolvers)), m_every(every) {}

SessionDnsFollower::~SessionDnsFollower() { *m_alive = false; }

QCoro::Task<QStringList> SessionDnsFollower::resolve() {
    auto resolving = resolveFakeIpNameservers(&m_systemDns, m_log);
    QStringList nameservers = co_await resolving;
    m_upstream = nameservers;
    m_ticks = 0;
    co_return nameservers;
}

std::optional<QStringList> SessionDnsFollower::upstreamForNetworkChange(const QStringList& current,
                                                                        const QList<DnsResolver>& read) {
    if (read.isEmpty()) {
        return std::nullopt;
    }
    QStringList candidate = bareNameservers(dedupResolvers(read));
    if (candidate.isEmpty() || normalised(candidate) == normalised(current)) {
        return std::nullopt;
    }
    return candidate;
}

QCoro::Task<std::optional<QStringList>> SessionDnsFollower::onWatchTick() {
    if (++m_ticks < m_every) {
        co_return std::nullopt;
    }
    m_ticks = 0;
    std::weak_ptr<bool> alive = m_alive;
    std::optional<QStringList> change;
    try {
        auto reading = m_systemDns.current();
        const QList<DnsResolver> read = co_await reading;
        if (alive.expired()) {
            co_return std::nullopt;
        }
        change = upstreamForNetworkChange(m_upstream, read);
        if (change) {
            m_log(QStringLiteral("network changed: DNS upstream ") + m_upstream.join(QLatin1Char(',')) +
                  QStringLiteral(" -> ") + change->join(QLatin1Char(',')));
        }
    } catch (...) {
        change.reset();
    }
    co_return change;
}

QCoro::Task<void> SessionDnsFollower::follow(Apply apply, IsCurrent isCurrent) {
    std::weak_ptr<bool> alive = m_alive;
    auto ticking = onWatchTick();
    const std::optional<QStringList> next = co_await ticking;
    if (!next || alive.expired()) {
        co_return;
    }
    if (!isCurrent || !isCurrent()) {
        co_return; // the next check starts from the old upstream again
    }
    try {
        auto applying = apply(*next);
        co_await applying;
        if (alive.expired()) {
            co_return;
        }
        m_upstream = *next;
        m_log(QStringLiteral("DNS upstream now ") + m_upstream.join(QLatin1Char(',')) +
              QStringLiteral(" — the session followed the network"));
    } catch (...) {
        if (alive.expired()) {
            co_return;
        }
        m_log(QStringLiteral("could not re-apply the DNS upstream (") + failureText(std::current_exception()) +
              QStringLiteral(") — keeping ") + m_upstream.join(QLatin1Char(',')));
    }
}

} // namespace tarvel
