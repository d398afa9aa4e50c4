#include "mihomo/remembering_system_dns.h"

namespace tarvel {

RememberingSystemDns::RememberingSystemDns(std::shared_ptr<SystemDnsResolvers> resolvers)
    : m_resolvers(std::move(resolvers)) {}

QCoro::Task<QList<DnsResolver>> RememberingSystemDns::current() {
    QList<DnsResolver> answer;
    if (auto reader = m_resolvers) {
        try {
            auto read = reader->current();
            answer = co_await std::move(read);
        } catch (...) {
            answer.clear();
        }
    }
    if (!answer.isEmpty()) {
        m_lastKnown = answer;
        co_return answer;
    }
    // QCoro's co_return of a non-const lvalue moves from it: hand back a copy, never the member.
    QList<DnsResolver> remembered = m_lastKnown;
    co_return remembered;
}

} // namespace tarvel
