#include "transport/dns_tunnel_clash_config.h"

#include "dns_tunnel_values.h"
#include "test_support/async.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tarvel {
namespace {

using test::udp;

DnsTunnelConfig clashTunnel(QList<DnsResolver> resolvers) { return test::tunnel(std::move(resolvers), QString(64, QLatin1Char('a'))); }
DnsTunnelEndpoint local(int port) { return {QStringLiteral("127.0.0.1"), port}; }

TEST(DnsTunnelClashConfigTest, OneEndpointExactDocument) {
    EXPECT_EQ(buildDnsTunnelClashConfig(clashTunnel({udp("9.9.9.9:53")}), {local(5301)}),
              R"({"mode":"global","dns":{"enable":true,"enhanced-mode":"fake-ip","fake-ip-range":"198.18.0.1/16",)"
              R"("nameserver":["9.9.9.9"]},"proxies":[{"name":"dnstt","type":"socks5","server":"127.0.0.1",)"
              R"("port":5301,"udp":true}],"proxy-groups":[{"name":"GLOBAL","proxies":["dnstt"],"type":"select"}],)"
              R"("rules":["IP-CIDR,9.9.9.9/32,DIRECT","MATCH,GLOBAL"],"tun":{"enable":true,"stack":"system",)"
              R"("auto-route":true,"auto-detect-interface":true,"route-exclude-address":["9.9.9.9/32"]}})");
}

TEST(DnsTunnelClashConfigTest, SeveralEndpointsFallBackInOrder) {
    const Json doc = Json::parse(buildDnsTunnelClashConfig(
        clashTunnel({udp("9.9.9.9:53"), {DnsResolverKind::dot, QStringLiteral("149.112.112.112:853")}}),
        {local(5301), local(5302)}));
    EXPECT_EQ(doc["proxies"][0]["name"], "dnstt-0");
    EXPECT_EQ(doc["proxies"][0]["port"], 5301);
    EXPECT_EQ(doc["proxies"][1]["name"], "dnstt-1");
    EXPECT_EQ(doc["proxies"][1]["port"], 5302);
    EXPECT_EQ(toJsonText(doc["proxy-groups"]),
              R"([{"name":"GLOBAL","proxies":["dnstt-0","dnstt-1"],"type":"fallback",)"
              R"("url":"http://www.gstatic.com/generate_204","interval":60}])");
    EXPECT_EQ(toJsonText(doc["dns"]["nameserver"]), R"(["9.9.9.9","149.112.112.112"])");
    EXPECT_EQ(toJsonText(doc["rules"]),
              R"(["IP-CIDR,9.9.9.9/32,DIRECT","IP-CIDR,149.112.112.112/32,DIRECT","MATCH,GLOBAL"])");
}

TEST(DnsTunnelClashConfigTest, ResolversThatGiveNoHostRoute) {
    // DoH, host names, IPv6, out-of-range or zero-padded octets: no rule, no exclusion, public DoH upstream.
    const Json doc = Json::parse(buildDnsTunnelClashConfig(
        clashTunnel({{DnsResolverKind::doh, QStringLiteral("https://9.9.9.9/dns-query")}, udp("dns.example:53"),
                udp("[2001:db8::1]:53"), udp("2001:db8::1"), udp("256.1.1.1:53"), udp("01.2.3.4"), udp("1.2.3"),
                udp("1.2.3.4.5:53")}),
        {local(5301)}));
    EXPECT_EQ(toJsonText(doc["dns"]["nameserver"]), R"(["https://1.1.1.1/dns-query"])");
    EXPECT_EQ(toJsonText(doc["rules"]), R"(["MATCH,GLOBAL"])");
    EXPECT_FALSE(doc["tun"].contains("route-exclude-address"));
    EXPECT_EQ(toJsonText(doc["tun"]), R"({"enable":true,"stack":"system","auto-route":true,"auto-detect-interface":true})");
}

TEST(DnsTunnelClashConfigTest, ResolverAddressesAreTrimmed) {
    const Json doc = Json::parse(buildDnsTunnelClashConfig(clashTunnel({udp(" 9.9.9.9:53 "), udp("\t8.8.4.4")}), {local(1)}));
    EXPECT_EQ(toJsonText(doc["rules"]), R"(["IP-CIDR,9.9.9.9/32,DIRECT","IP-CIDR,8.8.4.4/32,DIRECT","MATCH,GLOBAL"])");
    EXPECT_EQ(toJsonText(doc["dns"]["nameserver"]), R"(["9.9.9.9","8.8.4.4"])");
}

TEST(DnsTunnelClashConfigTest, TransportModeReplacesTheOutboundServer) {
    auto config = clashTunnel({udp("9.9.9.9:53")});
    config.mode = DnsTunnelMode::transport;
    config.outbound = Json::parse(R"({"type":"vless","server":"203.0.113.7","uuid":"u","port":443,"tls":true})");
    Json doc = Json::parse(buildDnsTunnelClashConfig(config, {local(5301)}));
    EXPECT_EQ(toJsonText(doc["proxies"]),
              R"([{"type":"vless","server":"127.0.0.1","uuid":"u","port":5301,"tls":true,"name":"dnstt"}])");
    EXPECT_EQ(toJsonText(doc["tun"]["route-exclude-address"]), R"(["9.9.9.9/32","203.0.113.7/32"])");
    EXPECT_EQ(toJsonText(doc["rules"]), R"(["IP-CIDR,9.9.9.9/32,DIRECT","MATCH,GLOBAL"])");

    // A server given by name is not excluded; with no IPv4 resolver either, there is nothing to exclude.
    config.outbound = Json::parse(R"({"name":"mine","type":"trojan","server":"proxy.example"})");
    config.resolvers = {{DnsResolverKind::doh, QStringLiteral("https://dns.example/dns-query")}};
    doc = Json::parse(buildDnsTunnelClashConfig(config, {local(5301), local(5302)}));
    EXPECT_EQ(toJsonText(doc["proxies"]),
              R"([{"name":"dnstt-0","type":"trojan","server":"127.0.0.1","port":5301},)"
              R"({"name":"dnstt-1","type":"trojan","server":"127.0.0.1","port":5302}])");
    EXPECT_FALSE(doc["tun"].contains("route-exclude-address"));
}

TEST(DnsTunnelClashConfigTest, ShadowsocksEgress) {
    auto config = clashTunnel({udp("9.9.9.9")});
    config.egress = {DnsTunnelEgressType::shadowsocks, QStringLiteral("aes-256-gcm"), QStringLiteral("pw")};
    const Json doc = Json::parse(buildDnsTunnelClashConfig(config, {local(5301)}));
    EXPECT_EQ(toJsonText(doc["proxies"]),
              R"([{"name":"dnstt","type":"ss","server":"127.0.0.1","port":5301,"udp":true,"cipher":"aes-256-gcm",)"
              R"("password":"pw"}])");
}

TEST(DnsTunnelClashConfigTest, NeedsAnEndpoint) {
    try {
        (void)buildDnsTunnelClashConfig(clashTunnel({udp("9.9.9.9")}), {});
        ADD_FAILURE() << "built without endpoints";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "buildDnsTunnelClashConfig needs at least one endpoint");
    }
}

TEST(DnsTunnelClashConfigTest, Ipv4Literals) {
    for (const char* yes : {"0.0.0.0", "9.9.9.9", "255.255.255.255", "10.0.0.1", "192.168.100.200"}) {
        EXPECT_TRUE(isIpv4Literal(QString::fromUtf8(yes))) << yes;
    }
    for (const char* no : {"256.0.0.1", "1.2.3.999", "01.2.3.4", "1.2.3.00", "1.2.3", "1.2.3.4.5", "1..3.4", "a.b.c.d",
                           "+1.2.3.4", "1.2.3.4 ", "", "::1", "١.٢.٣.٤"}) {
        EXPECT_FALSE(isIpv4Literal(QString::fromUtf8(no))) << no;
    }
}

} // namespace
} // namespace tarvel
