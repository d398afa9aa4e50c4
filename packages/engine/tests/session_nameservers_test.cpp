#include "mihomo/remembering_system_dns.h"
#include "mihomo/session_nameservers.h"

#include "test_support/async.h"

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>

namespace tarvel {
namespace {

using Answer = std::optional<QList<DnsResolver>>; // none: the read fails

/// A host reader that answers a scripted sequence (the last answer repeats).
class ScriptedResolvers final : public SystemDnsResolvers {
public:
    explicit ScriptedResolvers(std::deque<Answer> answers) : m_answers(std::move(answers)) {}
    QCoro::Task<QList<DnsResolver>> current() override {
        const Answer answer = m_answers.front();
        if (m_answers.size() > 1) {
            m_answers.pop_front();
        }
        if (!answer) {
            throw std::runtime_error("scutil failed");
        }
        co_return *answer;
    }

private:
    std::deque<Answer> m_answers;
};

DnsResolver udp(const char* address) { return {DnsResolverKind::udp, QString::fromUtf8(address)}; }

TEST(SessionNameserversTest, BareNameserversDropOnlyPort53) {
    EXPECT_EQ(bareNameservers({udp("10.0.0.1:53"), udp("10.0.0.2"), udp("10.0.0.3:5353"), udp("10.0.0.4:530"),
                               DnsResolver{DnsResolverKind::dot, QStringLiteral("dns.example:853")},
                               DnsResolver{DnsResolverKind::doh, QStringLiteral("https://dns.example/dns-query")},
                               DnsResolver{DnsResolverKind::dot, QStringLiteral("dns.example:53")}}),
              (QStringList{"10.0.0.1", "10.0.0.2", "10.0.0.3:5353", "10.0.0.4:530", "dns.example:853",
                           "https://dns.example/dns-query", "dns.example"}));
    EXPECT_TRUE(bareNameservers({}).isEmpty());
}

TEST(SessionNameserversTest, RememberingKeepsTheLastNonEmptyAnswer) {
    auto reader = std::make_shared<ScriptedResolvers>(std::deque<Answer>{
        QList<DnsResolver>{}, QList<DnsResolver>{udp("10.0.0.1:53")}, QList<DnsResolver>{}, std::nullopt,
        QList<DnsResolver>{udp("10.0.0.2:53"), udp("10.0.0.3:53")}, QList<DnsResolver>{}});
    RememberingSystemDns dns(reader);
    EXPECT_TRUE(dns.lastKnown().isEmpty());
    const QList<QList<DnsResolver>> expected = {
        {}, {udp("10.0.0.1:53")}, {udp("10.0.0.1:53")}, {udp("10.0.0.1:53")},
        {udp("10.0.0.2:53"), udp("10.0.0.3:53")}, {udp("10.0.0.2:53"), udp("10.0.0.3:53")},
    };
    for (qsizetype i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(test::await(dns.current()), expected[i]) << "read " << i;
    }
    EXPECT_EQ(dns.lastKnown(), (QList<DnsResolver>{udp("10.0.0.2:53"), udp("10.0.0.3:53")}));

    RememberingSystemDns without;
    EXPECT_TRUE(test::await(without.current()).isEmpty());
}

TEST(SessionNameserversTest, HostResolversDeduplicatedElsePublicChain) {
    const QString noResolvers = QStringLiteral("no OS resolvers found — using the public chain");
    const QStringList publicChain = {"1.1.1.1", "8.8.8.8", "9.9.9.9"};
    const struct {
        const char* name;
        std::deque<Answer> answers;
        QStringList expected;
        QStringList logged;
    } cases[] = {
        {"host resolvers", {QList<DnsResolver>{udp("10.0.0.1:53"), udp("10.0.0.1"), udp("bad:0"),
                                               udp("[fd00::1]:53"), udp("10.0.0.2:5353")}},
         {"10.0.0.1", "[fd00::1]", "10.0.0.2:5353"}, {}},
        {"none reported", {QList<DnsResolver>{}}, publicChain, {noResolvers}},
        {"failed read", {std::nullopt}, publicChain, {noResolvers}},
    };
    for (const auto& c : cases) {
        RememberingSystemDns dns(std::make_shared<ScriptedResolvers>(c.answers));
        QStringList lines;
        EXPECT_EQ(test::await(resolveFakeIpNameservers(&dns, [&](const QString& l) { lines.append(l); })), c.expected)
            << c.name;
        EXPECT_EQ(lines, c.logged) << c.name;
    }
    // No reader at all, and no log callback.
    EXPECT_EQ(test::await(resolveFakeIpNameservers(nullptr)), publicChain);
}

TEST(SessionNameserversTest, NetworkGapKeepsTheLastKnownUpstream) {
    RememberingSystemDns dns(std::make_shared<ScriptedResolvers>(
        std::deque<Answer>{QList<DnsResolver>{udp("10.0.0.1:53")}, QList<DnsResolver>{}}));
    EXPECT_EQ(test::await(resolveFakeIpNameservers(&dns)), QStringList{"10.0.0.1"});
    QStringList lines;
    EXPECT_EQ(test::await(resolveFakeIpNameservers(&dns, [&](const QString& l) { lines.append(l); })),
              QStringList{"10.0.0.1"});
    EXPECT_TRUE(lines.isEmpty());
}

} // namespace
} // namespace tarvel
