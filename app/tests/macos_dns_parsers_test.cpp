// Parsers of networksetup, scutil and ipconfig output, on output shaped like macOS's own.

#include "platform/macos_dns_capture.h"
#include "platform/macos_system_dns_resolvers.h"

#include "test_support/async.h"

#include <gtest/gtest.h>

namespace tarvel {
namespace {

const QString kScutil = QStringLiteral(R"(DNS configuration

resolver #1
  search domain[0] : lan
  nameserver[0] : 192.168.1.1
  nameserver[1] : 127.0.0.1
  nameserver[2] : 0.0.0.0
  nameserver[3] : 2001:4860:4860::8888
  if_index : 6 (en0)
  flags    : Request A records, Request AAAA records
  reach    : 0x00020002 (Reachable,Directly Reachable Address)

resolver #2
  domain   : local
  options  : mdns
  timeout  : 5
  flags    : Request A records, Request AAAA records
  reach    : 0x00000000 (Not Reachable)
  order    : 300000

resolver #3
  domain   : corp.example
  nameserver[0] : 198.18.0.1
  nameserver[1] : 198.20.0.1
  nameserver[2] : 255.255.255.255
  flags    : Request A records
  reach    : 0x00000002 (Reachable)

DNS configuration (for scoped queries)

resolver #1
  search domain[0] : lan
  nameserver[0] : 192.168.1.1
  if_index : 6 (en0)
  flags    : Scoped, Request A records
  reach    : 0x00020002 (Reachable,Directly Reachable Address)

resolver #2
  nameserver[0] : 10.0.0.1
  if_index : 12 (en5)
  flags    : Scoped, Request A records
  reach    : 0x00000002 (Reachable)
)");

DnsResolver udp(const char* address) { return DnsResolver{DnsResolverKind::udp, QString::fromLatin1(address)}; }

TEST(MacosDnsParsers, ServicesSkipTheExplanationAndDisabledOnes) {
    EXPECT_EQ(MacosDnsCapture::parseServices(QStringLiteral(
                  "An asterisk (*) denotes that a network service is disabled.\nWi-Fi  \n*Thunderbolt Bridge\n\n"
                  "USB 10/100/1000 LAN\r\niPhone USB\n")),
              (QStringList{"Wi-Fi", "USB 10/100/1000 LAN", "iPhone USB"}));
    EXPECT_EQ(MacosDnsCapture::parseServices(QStringLiteral("Wi-Fi\nAn asterisk in a name\n")),
              (QStringList{"Wi-Fi", "An asterisk in a name"}));
    EXPECT_TRUE(MacosDnsCapture::parseServices({}).isEmpty());
}

TEST(MacosDnsParsers, ServersOfAServiceOrNoneForTheToolsSentence) {
    EXPECT_EQ(MacosDnsCapture::parseServers(QStringLiteral("192.168.1.1\n  8.8.8.8 \r\n\n2001:db8::1\n")),
              (QStringList{"192.168.1.1", "8.8.8.8", "2001:db8::1"}));
    EXPECT_TRUE(MacosDnsCapture::parseServers(QStringLiteral("There aren't any DNS Servers set on Wi-Fi.\n")).isEmpty());
}

TEST(MacosDnsParsers, PrimaryResolverIsLoopbackOnlyWhenResolverOneListsOnlyIt) {
    const std::pair<QString, bool> cases[] = {
        {QStringLiteral("DNS configuration\n\nresolver #1\n  nameserver[0] : 127.0.0.1\n  if_index : 6 (en0)\n\nresolver #2\n"
                        "  nameserver[0] : 10.0.0.1\n"),
         true},
        {QStringLiteral("resolver #1\n  nameserver[0] : 127.0.0.1\n  nameserver[1] : 10.0.0.1\n"), false},
        {QStringLiteral("resolver #1\n  search domain[0] : lan\n\nresolver #2\n  nameserver[0] : 127.0.0.1\n"), false},
        {QStringLiteral("resolver #1\n  nameserver[0]:127.0.0.1\n  nameserver[1] :  127.0.0.1\n"), true},
        {QStringLiteral("resolver #10\n  nameserver[0] : 127.0.0.1\n"), false},
        {QStringLiteral("resolver #1\n  nameserver[0] : 127.0.0.1 extra\n"), false},
        {QStringLiteral("resolver #1\n  nameserver[0] : 127.0.0.2\n"), false},
        {kScutil, false},
        {QString(), false},
    };
    for (const auto& [output, loopback] : cases) {
        EXPECT_EQ(MacosDnsCapture::primarySystemResolverIsLoopback(output), loopback) << output.toStdString();
    }
}

TEST(MacosDnsParsers, ProbeQueryAndAnswerCount) {
    const QByteArray q = MacosDnsCapture::dnsQuery(QStringLiteral("dns-capture-beef.invalid"));
    EXPECT_EQ(q.size(), 42);
    EXPECT_EQ(q.toHex(), QByteArray("123401000001000000000000") + QByteArray("10") + QByteArray("dns-capture-beef").toHex() +
                             QByteArray("07") + QByteArray("invalid").toHex() + QByteArray("0000010001"));

    QByteArray reply = QByteArray::fromHex("123481800001000100000000");
    EXPECT_EQ(MacosDnsCapture::answerCount(reply), 1);
    reply[6] = 1;
    reply[7] = 2;
    EXPECT_EQ(MacosDnsCapture::answerCount(reply), 258);
    EXPECT_EQ(MacosDnsCapture::answerCount(QByteArray::fromHex("123481800001000000000000")), 0);
    EXPECT_EQ(MacosDnsCapture::answerCount(QByteArray::fromHex("1234818000010001000000")), std::nullopt);
}

TEST(MacosDnsParsers, ScutilResolversAreUsableIpv4OnceInOrder) {
    EXPECT_EQ(MacosSystemDnsResolvers::parseScutilResolvers(kScutil),
              (QList<DnsResolver>{udp("192.168.1.1:53"), udp("198.20.0.1:53"), udp("10.0.0.1:53")}));
    EXPECT_TRUE(MacosSystemDnsResolvers::parseScutilResolvers(QStringLiteral("No DNS configuration available\n")).isEmpty());
}

TEST(MacosDnsParsers, DhcpNameserversFromTheLease) {
    const QString lease = QStringLiteral(
        "op = BOOTREPLY\nhtype = 1\nyiaddr = 192.168.1.23\noptions:\nOptions count is 7\n"
        "dhcp_message_type (uint8): ACK 0x5\nserver_identifier (ip): 192.168.1.1\nrouter (ip_mult): {192.168.1.1}\n"
        "domain_name_server (ip_mult): {192.168.1.1, 127.0.0.1, 8.8.8.8, 192.168.1.1}\n"
        "domain_name_server (ip_mult): {9.9.9.9}\ndomain_name (string): lan\nend (none): \n");
    EXPECT_EQ(MacosSystemDnsResolvers::parseDhcpNameservers(lease), (QList<DnsResolver>{udp("192.168.1.1:53"), udp("8.8.8.8:53")}));
    EXPECT_EQ(MacosSystemDnsResolvers::parseDhcpNameservers(QStringLiteral("  domain_name_server(ip):10.1.2.3\n")),
              QList<DnsResolver>{udp("10.1.2.3:53")});
    EXPECT_TRUE(MacosSystemDnsResolvers::parseDhcpNameservers(QStringLiteral(
                    "op = BOOTREPLY\noptions:\nrouter (ip_mult): {192.168.1.1}\nend (none): \n")).isEmpty());
    EXPECT_EQ(MacosSystemDnsResolvers::parseIfList(QStringLiteral(" en0  en5\tbridge0\n")), (QStringList{"en0", "en5", "bridge0"}));
    EXPECT_TRUE(MacosSystemDnsResolvers::parseIfList(QStringLiteral("\n")).isEmpty());
}

TEST(MacosDnsParsers, UsableIpv4Addresses) {
    for (const char* usable : {"10.0.0.1", "198.20.0.1", "198.17.255.255", "1.1.1.1", "254.255.255.255"}) {
        EXPECT_TRUE(MacosSystemDnsResolvers::isUsableIpv4(QString::fromLatin1(usable))) << usable;
    }
    for (const char* unusable : {"127.0.0.1", "0.0.0.0", "0.1.2.3", "255.255.255.255", "198.18.0.1", "198.19.255.1", "256.1.1.1",
                                 "1.2.3", "1.2.3.4.5", "1.2.3.-4", "1.2.3.+4", "a.b.c.d", "::1", ""}) {
        EXPECT_FALSE(MacosSystemDnsResolvers::isUsableIpv4(QString::fromLatin1(unusable))) << unusable;
    }
}

} // namespace
} // namespace tarvel
