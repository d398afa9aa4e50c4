#include "engine_test_support/standin_core.h"
#include "mihomo/mihomo_rest_client.h"
#include "mihomo/reload_error.h"
#include "mihomo/reload_preserving_routing.h"
#include "test_support/async.h"
#include "vpn_engine/engine_rest_exception.h"

#include <gtest/gtest.h>

using namespace tarvel;
using namespace tarvel::test;

namespace {

Json runningProxies() {
    return Json::parse(R"J({
      "DIRECT": {"type": "Direct"},
      "HK": {"type": "Shadowsocks"}, "JP": {"type": "Vmess"},
      "Proxy": {"type": "Selector", "now": "JP", "all": ["HK", "JP"]},
      "Auto": {"type": "URLTest", "now": "HK", "all": ["HK", "JP"], "fixed": ""},
      "Pool": {"type": "Selector", "now": "P.1 (x)", "all": ["P.1 (x)", "P2"]},
      "GLOBAL": {"type": "Selector", "now": "Proxy", "all": ["DIRECT", "Proxy", "Auto", "Pool", "HK", "JP"]}})J");
}

Json configuration() {
    return Json::parse(R"J({
      "mode": "rule", "profile": {"store-selected": false},
      "proxies": [{"name": "HK", "type": "ss", "server": "h", "port": 1, "cipher": "c", "password": "p"},
                  {"name": "JP", "type": "vmess", "server": "j", "port": 1, "uuid": "u"}],
      "proxy-providers": {"sub": {"type": "inline", "payload": [
        {"name": "P.1 (x)", "type": "socks5", "server": "h", "port": 1},
        {"name": "P2", "type": "socks5", "server": "h", "port": 1}]}},
      "proxy-groups": [
        {"name": "Proxy", "type": "select", "proxies": ["HK", "JP"]},
        {"name": "Auto", "type": "url-test", "proxies": ["HK", "JP"]},
        {"name": "Pool", "type": "select", "use": ["sub"], "filter": "P"}],
      "rules": ["MATCH,Proxy"]})J");
}

std::string reloadFailure(Json config, const Json& running) {
    try {
        seedSelections(config, running);
    } catch (const ReloadError& e) {
        return e.what();
    }
    return "no failure";
}

} // namespace

TEST(SeedSelections, CarriesEveryChoiceIntoTheConfiguration) {
    Json config = configuration();
    seedSelections(config, runningProxies());
    const Json& groups = config["proxy-groups"];
    EXPECT_EQ(groups[0]["empty-fallback"], "JP");
    EXPECT_FALSE(groups[1].contains("empty-fallback")); // a self-measuring group chooses by itself
    EXPECT_EQ(groups[2]["filter"], "^P\\.1 \\(x\\)$`P");
    ASSERT_EQ(groups.size(), 4u);
    EXPECT_EQ(groups[3], (Json{{"name", "GLOBAL"},
                               {"type", "select"},
                               {"proxies", Json::array({"DIRECT", "Proxy", "Auto", "Pool", "HK", "JP"})},
                               {"empty-fallback", "Proxy"}}));

    Json noFilter = configuration();
    noFilter["proxy-groups"][2].erase("filter");
    seedSelections(noFilter, runningProxies());
    EXPECT_EQ(noFilter["proxy-groups"][2]["filter"], "^P\\.1 \\(x\\)$`.*");

    Json noGroups = configuration();
    noGroups.erase("proxy-groups");
    Json running = Json::parse(R"J({"GLOBAL": {"type": "Selector", "now": "DIRECT", "all": ["DIRECT", "REJECT"]}})J");
    seedSelections(noGroups, running);
    EXPECT_EQ(noGroups["proxy-groups"].size(), 1u);
    EXPECT_EQ(noGroups["proxy-groups"][0]["empty-fallback"], "DIRECT");
}

TEST(SeedSelections, Refusals) {
    Json pinned = runningProxies();
    pinned["Auto"]["fixed"] = "JP";
    EXPECT_EQ(reloadFailure(configuration(), pinned),
              "automatic reload cannot seed the manual override of Auto; keeping the running config");

    Json fallbackGlobal = runningProxies();
    fallbackGlobal["GLOBAL"]["type"] = "Fallback";
    EXPECT_EQ(reloadFailure(configuration(), fallbackGlobal), "automatic reload needs a known GLOBAL selector");
    Json noGlobal = runningProxies();
    noGlobal.erase("GLOBAL");
    EXPECT_EQ(reloadFailure(configuration(), noGlobal), "automatic reload needs a known GLOBAL selector");

    Json junk = runningProxies();
    junk["HK"] = "Shadowsocks";
    EXPECT_EQ(reloadFailure(configuration(), junk), "automatic reload needs known proxy metadata");

    const std::string fixedMembers = "automatic reload cannot seed Proxy from its fixed members; keeping the running config";
    Json moved = configuration();
    moved["proxy-groups"][0]["proxies"] = Json::array({"HK"}); // the choice is gone
    EXPECT_EQ(reloadFailure(moved, runningProxies()), fixedMembers);
    Json gone = configuration();
    gone["proxy-groups"].erase(0);
    EXPECT_EQ(reloadFailure(gone, runningProxies()), fixedMembers);
    Json nowhere = runningProxies();
    nowhere["Proxy"]["now"] = "US"; // not among its running members
    EXPECT_EQ(reloadFailure(configuration(), nowhere), fixedMembers);

    // A provider group can be steered only while it draws from providers alone.
    const std::string pool = "automatic reload cannot seed Pool from its fixed members; keeping the running config";
    for (const char* key : {"include-all", "include-all-proxies"}) {
        Json mixed = configuration();
        mixed["proxy-groups"][2][key] = true;
        EXPECT_EQ(reloadFailure(mixed, runningProxies()), pool) << key;
    }
    Json listed = configuration();
    listed["proxy-groups"][2]["proxies"] = Json::array({"HK"});
    EXPECT_EQ(reloadFailure(listed, runningProxies()), pool);
    Json backtick = runningProxies();
    backtick["Pool"] = Json::parse(R"J({"type": "Selector", "now": "a`b", "all": ["a`b"]})J");
    EXPECT_EQ(reloadFailure(configuration(), backtick), pool);
    Json unnamed = configuration();
    unnamed["proxy-groups"].push_back(Json{{"type", "select"}});
    EXPECT_NE(reloadFailure(unnamed, runningProxies()), "no failure");
}

TEST(SeedSelections, ExactFilters) {
    EXPECT_EQ(exactFilterFor("HK 01"), "^HK 01$");
    EXPECT_EQ(exactFilterFor(R"(a\.^$|?*+()[]{}b)"), R"(^a\\\.\^\$\|\?\*\+\(\)\[\]\{\}b$)");
    EXPECT_EQ(exactFilterFor("日本 🍣-1"), "^日本 🍣-1$");
    for (const char* bad : {"a`b", "a\nb", "a\rb"}) {
        EXPECT_EQ(exactFilterFor(bad), std::nullopt) << bad;
    }
    EXPECT_TRUE(isProviderOnlyGroup(Json::parse(R"J({"use": ["a"]})J")));
    EXPECT_TRUE(isProviderOnlyGroup(Json::parse(R"J({"include-all-providers": true, "proxies": []})J")));
    EXPECT_FALSE(isProviderOnlyGroup(Json::parse(R"J({"use": []})J")));
    EXPECT_FALSE(isProviderOnlyGroup(Json::parse(R"J({"use": ["a"], "filter": 3})J")));
}

class ReloadAgainstTheCore : public ::testing::Test {
protected:
    void SetUp() override {
        StandinCoreOptions options;
        options.config = configuration();
        core = std::make_unique<StandinCore>(std::move(options));
        core->start();
        rest = std::make_unique<MihomoRestClient>(core->host(), core->port(), core->secret());
    }
    void TearDown() override { await(rest->close()); }
    [[nodiscard]] Json proxies() const { return core->call("GET", "/proxies")["proxies"]; }
    std::unique_ptr<StandinCore> core;
    std::unique_ptr<MihomoRestClient> rest;
};

TEST_F(ReloadAgainstTheCore, KeepsTheModeAndEveryChoice) {
    await(rest->setMode(RoutingMode::global));
    await(rest->selectProxy(QStringLiteral("Proxy"), QStringLiteral("JP")));
    await(rest->selectProxy(QStringLiteral("Pool"), QStringLiteral("P2")));
    await(rest->selectProxy(QStringLiteral("GLOBAL"), QStringLiteral("Pool")));
    const int loads = core->state()["configLoads"];

    await(reloadPreservingRouting(*rest, QString::fromStdString(configuration().dump())));
    EXPECT_EQ(core->state()["configLoads"], loads + 1);
    EXPECT_EQ(await(rest->routingMode()), RoutingMode::global);
    const Json after = proxies();
    EXPECT_EQ(after["Proxy"]["now"], "JP");
    EXPECT_EQ(after["Pool"]["now"], "P2");
    EXPECT_EQ(after["GLOBAL"]["now"], "Pool");

    // Without "profile" nothing is seeded, but the running mode still wins.
    Json plain = configuration();
    plain.erase("profile");
    plain["mode"] = "direct";
    await(reloadPreservingRouting(*rest, QString::fromStdString(plain.dump())));
    EXPECT_EQ(await(rest->routingMode()), RoutingMode::global);
    EXPECT_EQ(proxies()["Proxy"]["now"], "JP"); // the core kept it by itself
}

TEST_F(ReloadAgainstTheCore, EveryRefusalKeepsTheRunningConfiguration) {
    await(rest->selectProxy(QStringLiteral("Auto"), QStringLiteral("JP"))); // a pinned url-test
    auto expectRefused = [&](const QString& text, const std::string& message) {
        const int loads = core->state()["configLoads"];
        try {
            await(reloadPreservingRouting(*rest, text));
            ADD_FAILURE() << "reloaded";
        } catch (const ReloadError& e) {
            EXPECT_EQ(e.what(), message);
        }
        EXPECT_EQ(core->state()["configLoads"], loads);
    };
    expectRefused(QString::fromStdString(configuration().dump()),
                  "automatic reload cannot seed the manual override of Auto; keeping the running config");
    expectRefused(QStringLiteral("[1, 2]"), "automatic reload needs a JSON object configuration");
    expectRefused(QStringLiteral("mode: rule"), "automatic reload needs a JSON object configuration");

    Json fallbackGlobal = configuration();
    fallbackGlobal["proxy-groups"].push_back(Json::parse(R"J({"name": "GLOBAL", "type": "fallback", "proxies": ["HK", "JP"]})J"));
    ASSERT_EQ(core->loadConfig(fallbackGlobal), 204);
    expectRefused(QString::fromStdString(configuration().dump()), "automatic reload needs a known GLOBAL selector");

    // A controller failure passes on unchanged.
    core->overrideAnswer("GET", "/configs", 503, "", 1);
    EXPECT_THROW(await(reloadPreservingRouting(*rest, QString::fromStdString(configuration().dump()))),
                 EngineRestException);
}
