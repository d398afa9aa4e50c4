#include "mihomo/fake_ip_dns.h"

#include "test_support/async.h"

#include <gtest/gtest.h>

namespace tarvel {
namespace {

Json parsed(const char* json) { return Json::parse(json); }

TEST(FakeIpDnsTest, BlockKeysInOrder) {
    EXPECT_EQ(toJsonText(fakeIpDnsBlock({QStringLiteral("1.1.1.1"), QStringLiteral("8.8.8.8")},
                                        QStringLiteral("127.0.0.1:53"))),
              R"({"enable":true,"listen":"127.0.0.1:53","enhanced-mode":"fake-ip","ipv6":false,)"
              R"("fake-ip-range":"198.18.0.1/16","fake-ip-filter":["+.lan","+.local","+.localdomain",)"
              R"("+.home.arpa","localhost"],"nameserver":["1.1.1.1","8.8.8.8"]})");
    EXPECT_EQ(toJsonText(fakeIpDnsBlock({})),
              R"({"enable":true,"enhanced-mode":"fake-ip","ipv6":false,"fake-ip-range":"198.18.0.1/16",)"
              R"("fake-ip-filter":["+.lan","+.local","+.localdomain","+.home.arpa","localhost"],"nameserver":[]})");
}

TEST(FakeIpDnsTest, ClassifiesOnlyEnabledFakeIpMappings) {
    const struct {
        const char* dns;
        bool byDomain;
    } cases[] = {
        {R"({"enable":true,"enhanced-mode":"fake-ip"})", true},
        {R"({"enable":true,"enhanced-mode":"FAKE-IP"})", true},
        {R"({"enable":true,"enhanced-mode":"redir-host"})", false},
        {R"({"enable":true})", false},
        {R"({"enable":"true","enhanced-mode":"fake-ip"})", false},
        {R"({"enable":false,"enhanced-mode":"fake-ip"})", false},
        {R"({"enhanced-mode":"fake-ip"})", false},
        {R"({"enable":true,"enhanced-mode":1})", false},
        {R"(["fake-ip"])", false},
        {R"(null)", false},
        {R"("fake-ip")", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dnsClassifiesByDomain(parsed(c.dns)), c.byDomain) << c.dns;
    }
}

TEST(FakeIpDnsTest, DefaultDnsBranchesAndTheirLogLines) {
    const Json fallback = fakeIpDnsBlock({QStringLiteral("10.0.0.1")}, QStringLiteral("127.0.0.1:53"));
    const std::string fallbackText = toJsonText(fallback);
    const QString filled = QStringLiteral(
        "); it carried no nameserver of its own, so the device's own resolvers were filled into that one key — "
        "nothing else in the block was touched");
    const QString asItCame = QStringLiteral(
        "); traffic whose name this resolver did not answer reaches the rules as a bare address, so domain rules "
        "cannot match it");
    const struct {
        const char* config;
        std::string expected;
        QString log;
    } cases[] = {
        // no key, and a null value (a bare "dns:" line): the default block, silently
        {R"({"mode":"rule"})", R"({"mode":"rule","dns":)" + fallbackText + "}", {}},
        {R"({"dns":null,"mode":"rule"})", R"({"dns":)" + fallbackText + R"(,"mode":"rule"})", {}},
        // a block without nameservers gets the default's, nothing else
        {R"({"dns":{"enable":true,"enhanced-mode":"fake-ip","listen":"0.0.0.0:1053"}})",
         R"({"dns":{"enable":true,"enhanced-mode":"fake-ip","listen":"0.0.0.0:1053","nameserver":["10.0.0.1"]}})",
         QStringLiteral("subscription DNS kept (enhanced-mode: fake-ip") + filled},
        {R"({"dns":{"enable":false}})", R"({"dns":{"enable":false,"nameserver":["10.0.0.1"]}})",
         QStringLiteral("subscription DNS kept (enable: false") + filled},
        {R"({"dns":{"enable":true}})", R"({"dns":{"enable":true,"nameserver":["10.0.0.1"]}})",
         QStringLiteral("subscription DNS kept (enhanced-mode absent, i.e. redir-host") + filled},
        // a block with its own nameservers stays; only a non-fake-IP one is logged
        {R"({"dns":{"enable":true,"enhanced-mode":"redir-host","nameserver":["9.9.9.9"]}})",
         R"({"dns":{"enable":true,"enhanced-mode":"redir-host","nameserver":["9.9.9.9"]}})",
         QStringLiteral("subscription DNS kept as it came (enhanced-mode: redir-host") + asItCame},
        {R"({"dns":{"enable":true,"enhanced-mode":"Fake-IP","nameserver":["9.9.9.9"]}})",
         R"({"dns":{"enable":true,"enhanced-mode":"Fake-IP","nameserver":["9.9.9.9"]}})", {}},
        {R"({"dns":{"enable":"yes","nameserver":[]}})", R"({"dns":{"enable":"yes","nameserver":[]}})",
         QStringLiteral("subscription DNS kept as it came (enable: false") + asItCame},
        // a value that is not a mapping stays
        {R"({"dns":"8.8.8.8"})", R"({"dns":"8.8.8.8"})",
         QStringLiteral("subscription DNS kept as it came (not a dns mapping") + asItCame},
        {R"({"dns":[]})", R"({"dns":[]})", QStringLiteral("subscription DNS kept as it came (not a dns mapping") + asItCame},
    };
    for (const auto& c : cases) {
        Json config = parsed(c.config);
        QStringList lines;
        Json& answered = applyDefaultDns(config, fallback, [&](const QString& line) { lines.append(line); });
        EXPECT_EQ(&answered, &config);
        EXPECT_EQ(toJsonText(config), c.expected) << c.config;
        EXPECT_EQ(lines, c.log.isEmpty() ? QStringList() : QStringList{c.log}) << c.config;

        // Without a callback the same change happens and nothing is logged.
        Json silent = parsed(c.config);
        applyDefaultDns(silent, fallback);
        EXPECT_EQ(silent, config) << c.config;
    }
}

TEST(FakeIpDnsTest, SystemSentinelsBecomeTheSessionNameservers) {
    const QStringList session = {QStringLiteral("A"), QStringLiteral("B")};
    const struct {
        const char* config;
        QStringList nameservers;
        const char* expected;
    } cases[] = {
        {R"({"dns":{"nameserver":["system","X"],"fallback":["Y"]}})", session,
         R"({"dns":{"nameserver":["A","B","X"],"fallback":["Y"]}})"},
        {R"({"dns":{"enable":true,"nameserver":["X","system","A"],"direct-nameserver":["system"],)"
         R"("proxy-server-nameserver":["system","system"],"fallback":["SYSTEM"],"default-nameserver":["system"]}})",
         session,
         R"({"dns":{"enable":true,"nameserver":["X","A","B","A"],"direct-nameserver":["A","B"],)"
         R"("proxy-server-nameserver":["A","B","A","B"],"fallback":["SYSTEM"],"default-nameserver":["system"]}})"},
        {R"({"dns":{"nameserver":"system"}})", session, R"({"dns":{"nameserver":"system"}})"},
        {R"({"dns":{"nameserver":["system"]}})", {}, R"({"dns":{"nameserver":["system"]}})"},
        {R"({"dns":["system"]})", session, R"({"dns":["system"]})"},
        {R"({"mode":"rule"})", session, R"({"mode":"rule"})"},
    };
    for (const auto& c : cases) {
        Json config = parsed(c.config);
        replaceSystemDnsSentinels(config, c.nameservers);
        EXPECT_EQ(toJsonText(config), c.expected) << c.config;
    }
}

} // namespace
} // namespace tarvel
