#include "engine_test_support/standin_core.h"
#include "mihomo/fail_closed_config.h"
#include "mihomo/fake_ip_dns.h"
#include "mihomo/mihomo_rest_client.h"
#include "mihomo/runtime_config.h"
#include "test_support/async.h"
#include "vpn_engine/engine_rest_exception.h"

#include <gtest/gtest.h>

using namespace tarvel;
using namespace tarvel::test;

namespace {

Json userDns() { return fakeIpDnsBlock({QStringLiteral("192.168.1.1")}, QStringLiteral("127.0.0.1:53")); }

} // namespace

TEST(FailClosedConfig, ShapeAndRules) {
    const QStringList user = {QStringLiteral("DOMAIN-SUFFIX,corp.example,DIRECT"), QStringLiteral("  match,DIRECT"),
                              QStringLiteral("Match,Proxy"), QStringLiteral("MATCH,DIRECT"),
                              QStringLiteral("PROCESS-PATH-WILDCARD,/Applications/Foo.app/*,DIRECT"),
                              QStringLiteral("\tMATCHER,x,DIRECT")};
    const Json config = Json::parse(buildFailClosedConfig(userDns(), user, 9188, QStringLiteral("s3cret")));
    std::vector<std::string> keys;
    for (const auto& [key, value] : config.items()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"mixed-port", "mode", "log-level", "external-controller", "secret",
                                              "allow-lan", "tun", "dns", "proxies", "proxy-groups", "rules"}));
    EXPECT_EQ(config["mixed-port"], 7897);
    EXPECT_EQ(config["mode"], "rule");
    EXPECT_EQ(config["log-level"], "warning");
    EXPECT_EQ(config["external-controller"], "127.0.0.1:9188");
    EXPECT_EQ(config["secret"], "s3cret");
    EXPECT_EQ(config["allow-lan"], false);
    EXPECT_EQ(config["tun"].dump(), R"J({"enable":true,"stack":"gvisor","auto-route":true,"auto-detect-interface":true,"dns-hijack":["any:53"]})J");
    EXPECT_EQ(config["dns"], userDns());
    EXPECT_EQ(config["proxies"], Json::array());
    EXPECT_EQ(config["proxy-groups"], Json::array());

    Json expected = Json::array({"DOMAIN-SUFFIX,corp.example,DIRECT", "PROCESS-PATH-WILDCARD,/Applications/Foo.app/*,DIRECT"});
    for (const QString& line : localNetworkDirectRules()) {
        expected.push_back(line.toStdString());
    }
    expected.push_back("MATCH,REJECT");
    EXPECT_EQ(config["rules"], expected);

    const Json bare = Json::parse(buildFailClosedConfig(Json::object(), {}, 1, QString()));
    EXPECT_EQ(bare["rules"].size(), 12u);
    EXPECT_EQ(bare["rules"].front(), "IP-CIDR,127.0.0.0/8,DIRECT,no-resolve");
}

TEST(FailClosedConfig, TheCoreRunningItIsRecognisedAsThePlaceholder) {
    StandinCoreOptions options;
    options.profile = {{"dnsListen", "127.0.0.1:0"}, {"mixedPort", 0}};
    StandinCore core(std::move(options));
    core.start();
    MihomoRestClient rest(core.host(), core.port(), core.secret());

    EXPECT_FALSE(await(rest.isFailClosedPlaceholder())); // the start configuration ends in MATCH,DIRECT

    const QStringList user = {QStringLiteral("DOMAIN-SUFFIX,corp.example,DIRECT"),
                              QStringLiteral("PROCESS-PATH,/usr/bin/curl,DIRECT")};
    await(rest.loadConfig(QString::fromStdString(buildFailClosedConfig(userDns(), user, core.port(), core.secret()))));
    EXPECT_TRUE(await(rest.isFailClosedPlaceholder()));
    await(rest.setMode(RoutingMode::global));
    EXPECT_FALSE(await(rest.isFailClosedPlaceholder()));

    // A session that ends in MATCH,REJECT is still not the placeholder: it has servers.
    const Json session = Json::parse(buildRuntimeConfig(core.port(), core.secret(), QStringLiteral(R"J({
        "mode": "rule",
        "proxies": [{"name": "HK", "type": "ss", "server": "203.0.113.1", "port": 1, "cipher": "c", "password": "p"}],
        "proxy-groups": [{"name": "Proxy", "type": "select", "proxies": ["HK"]}],
        "rules": ["DOMAIN,x.example,Proxy", "MATCH,REJECT"]})J")));
    await(rest.loadConfig(QString::fromStdString(session.dump())));
    EXPECT_FALSE(await(rest.isFailClosedPlaceholder()));

    // The detector's reads follow the read rule.
    core.overrideAnswer("GET", "/rules", 500, "", 1);
    EXPECT_THROW(await(rest.isFailClosedPlaceholder()), EngineRestException);
    await(rest.close());
}
