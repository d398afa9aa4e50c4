#include "mihomo/runtime_config.h"
#include "transport/dns_tunnel_clash_config.h"
#include "transport/dnstt_process_carrier.h"

#include "dns_tunnel_values.h"
#include "engine_test_support/standin_core.h"
#include "test_support/async.h"

#include <gtest/gtest.h>

namespace tarvel {
namespace {

using namespace std::chrono_literals;

using test::tunnel;
using test::udp;

TEST(DnsTunnelCoreLoadTest, RunningTunnelsLoadIntoTheCore) {
    // Two carriers on the stand-in client, each on its own resolver, as the fallback engages them.
    const auto config = tunnel({udp(" 9.9.9.9:53"), udp("149.112.112.112:53"), udp("300.1.1.1:53")});
    // Position matters: endpoint i must stem from resolver i, and the core later lists the pair as
    // dnstt-0 and dnstt-1.
    QList<DnsTunnelEndpoint> endpoints;
    std::vector<std::unique_ptr<DnsttProcessCarrier>> carriers;
    for (qsizetype i = 0; i < 2; ++i) {
        carriers.push_back(
            std::make_unique<DnsttProcessCarrier>(test::toolPath(QStringLiteral("dnstt-client")), 3000ms, 2000ms, 300ms));
        // Narrowing the config to one resolver leaves carrier i no other resolver to fall back on.
        endpoints.append(test::await(carriers.back()->start(config.withResolvers({config.resolvers[i]}))));
    }
    // The out-of-range address is dropped here; the core would refuse the whole document for it.
    const std::string tunnelText = buildDnsTunnelClashConfig(config, endpoints);

    test::StandinCore core;
    core.start();
    const std::string session = buildRuntimeConfig(core.port(), core.secret(), QString::fromStdString(tunnelText));
    ASSERT_EQ(core.loadConfig(Json::parse(session)), 204) << core.output().toStdString();

    const Json proxies = core.call("GET", "/proxies")["proxies"];
    EXPECT_EQ(proxies["GLOBAL"]["type"], "Fallback");
    EXPECT_EQ(proxies["GLOBAL"]["all"], Json::array({"dnstt-0", "dnstt-1"}));
    EXPECT_EQ(proxies["dnstt-0"]["type"], "Socks5");
    EXPECT_EQ(core.call("GET", "/configs")["mode"], "global");
    const Json rules = core.call("GET", "/rules")["rules"];
    ASSERT_FALSE(rules.empty());
    // Match takes whatever the earlier rules leave over, so it has to come last.
    EXPECT_EQ(rules.back()["type"], "Match");

    // The same document with the raw out-of-range rule is refused by the core.
    Json unchecked = Json::parse(session);
    // Inserted at the front, so the document still ends in Match and differs by this one rule.
    unchecked["rules"].insert(unchecked["rules"].begin(), "IP-CIDR,300.1.1.1/32,DIRECT");
    EXPECT_EQ(core.loadConfig(unchecked), 400);

    for (auto& carrier : carriers) {
        test::await(carrier->dispose());
    }
}

TEST(DnsTunnelCoreLoadTest, SingleTransportTunnelLoads) {
    auto config = tunnel({{DnsResolverKind::doh, QStringLiteral("https://dns.example/dns-query")}});
    config.mode = DnsTunnelMode::transport;
    config.outbound = Json::parse(R"({"name":"far","type":"socks5","server":"203.0.113.9","port":1080})");
    const std::string tunnelText = buildDnsTunnelClashConfig(config, {{QStringLiteral("127.0.0.1"), test::StandinCore::freePort()}});

    test::StandinCore core;
    core.start();
    ASSERT_EQ(core.loadConfig(Json::parse(buildRuntimeConfig(core.port(), core.secret(), QString::fromStdString(tunnelText)))),
              204)
        << core.output().toStdString();
    const Json proxies = core.call("GET", "/proxies")["proxies"];
    EXPECT_EQ(proxies["GLOBAL"]["type"], "Selector");
    EXPECT_EQ(proxies["GLOBAL"]["all"], Json::array({"dnstt"}));
    EXPECT_EQ(core.call("GET", "/configs")["tun"]["route-exclude-address"], Json::array({"203.0.113.9/32"}));
}

} // namespace
} // namespace tarvel
