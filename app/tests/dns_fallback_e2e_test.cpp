// One whole emergency episode on a temporary Mac with the stand-in core and the stand-in
// "dnstt-client": the core's connections stall, the failover tries the other server of the group,
// then replaces the session by the DNS tunnel over two carriers in global mode; the recovery
// probe reaches the normal server directly and the client falls back to the active subscription
// with its bypass rules and its stored routing mode.

#include "app_test_support/macos_host_fixture.h"
#include "app_test_support/profile_builder.h"
#include "app_test_support/store_test_files.h"
#include "data/application/base_providers.h"
#include "data/settings/capture_mode_notifier.h"
#include "data/session/connection_providers.h"
#include "data/application/directory_providers.h"
#include "data/dns_fallback/dns_fallback_providers.h"
#include "data/session/engine_providers.h"
#include "data/exclusions/exclusion_providers.h"
#include "data/failover/failover_providers.h"
#include "data/session/session_config.h"
#include "data/subscriptions/subscription_providers.h"
#include "engine_test_support/standin_core.h"
#include "state/state.h"
#include "test_support/async.h"
#include "transport/dnstt_process_carrier.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <gtest/gtest.h>

#include <vector>

namespace tarvel {
namespace {

using namespace std::chrono_literals;

const QString kDnsFallbackSubscription = QStringLiteral(
    "mode: rule\n"
    "proxies:\n"
    "  - {name: exit-1, type: socks5, server: 127.0.0.1, port: 1080}\n"
    "  - {name: exit-2, type: socks5, server: 127.0.0.1, port: 1081}\n"
    "proxy-groups:\n"
    "  - {name: Proxy, type: select, proxies: [exit-1, exit-2]}\n"
    "rules:\n"
    "  - MATCH,Proxy\n");

/// The product's policy scaled down so that the episode runs in seconds.
DnsFallbackTimings quickTimings() {
    DnsFallbackTimings t;
    t.policy.tickInterval = 300ms;
    t.policy.stallTimeout = 600ms;
    t.policy.backoffBase = 100ms;
    t.policy.backoffCap = 1s;
    t.recoveryInterval = 1s;
    t.probeTimeout = 2s;
    return t;
}

TEST(DnsFallbackEndToEnd, AStalledSessionGoesThroughTheAlternateToTheTunnelAndBackToTheSubscription) {
    test::MacosHostFixture host;
    host.usePrivateTemp();
    host.prepareStandinCore();
    const MacosPlatformSettings& platform = host.settings();
    test::StoreFolder support;

    // The normal server the tunnel stands in for: a loopback listener the recovery probe reaches.
    QTcpServer normalServer;
    ASSERT_TRUE(normalServer.listen(QHostAddress::LocalHost, 0));
    Json tunnel = {
        {"domain", "t.example.com"},
        {"pubkey", std::string(64, 'a')},
        {"resolvers", Json::array({{{"type", "udp"}, {"address", "10.0.0.1:53"}},
                                   {{"type", "udp"}, {"address", "10.0.0.2:53"}}})},
        {"mode", "transport"},
        {"outbound", {{"type", "socks5"}, {"server", "127.0.0.1"}, {"port", normalServer.serverPort()}}},
    };
    support.writeJson(QStringLiteral("app_settings.json"),
                      {{"dnsTunnel", tunnel}, {"captureMode", "tun"}, {"routingMode", "rule"}});
    qputenv("DNSTT_BIN", test::toolPath(QStringLiteral("dnstt-client")).toUtf8());

    state::ProviderContainer container({
        appSupportDirProvider.overrideWithValue(support.path()),
        macosPlatformSettingsProvider.overrideWithValue(platform),
        wallClockProvider.overrideWithValue(Clock::system()),
        dnsFallbackTimingsProvider.overrideWithValue(quickTimings()),
    });
    std::vector<ChannelHealth> verdicts;
    auto keepFailover = container.listen(failoverControllerProvider, [](const auto&, const auto&) {});
    auto keepRecovery = container.listen(dnsFallbackAutoRecoveryProvider, [](const auto&, const auto&) {});
    auto keepScope = container.listen(dnsFallbackSessionScopeProvider, [](const auto&, const auto&) {});
    auto following = container.listen(channelHealthProvider,
                                      [&](const auto&, const ChannelHealth& next) { verdicts.push_back(next); });

    // The active subscription, with one bypass rule, connected the way a screen connects it.
    auto repository = container.read(subscriptionRepositoryProvider);
    const SubscriptionProfile profile =
        test::ProfileBuilder(QStringLiteral("sub-1")).name(QStringLiteral("Sub")).yaml(kDnsFallbackSubscription);
    test::await(repository->add(profile));
    ASSERT_TRUE(test::spinUntil([&] { return container.read(activeProfileProvider).has_value(); }, 10s));
    BypassRule bank;
    bank.value = QStringLiteral("bank.example");
    ASSERT_EQ(test::await(container.notifier(bypassRulesProvider)->addAll({bank})), 1);
    auto controller = test::await(container.future(connectionControllerProvider), 30s);
    // What the screens have loaded by the time a session runs.
    (void)test::await(container.future(dnsTunnelConfigProvider));
    (void)test::await(container.future(captureModeProvider));
    test::await(controller->connect(test::await(configWithBypass(container, kDnsFallbackSubscription)), RoutingMode::rule), 90s);
    container.notifier(connectedProfileIdProvider)->set(profile.id);
    ASSERT_TRUE(test::spinUntil([&] { return container.read(isConnectedProvider); }, 30s));

    const QString secret = QString::fromStdString(
        support.readJson(QStringLiteral("app_settings.json")).value_or(Json::object()).value("controllerSecret", std::string()));
    auto core = [&](const QByteArray& method, const QByteArray& target, const Json& body = Json()) {
        return test::controllerCall(platform.controllerPort, secret, method, target, body);
    };

    // The user's applications keep opening connections through exit-1 and nothing comes back.
    int opened = 0;
    QTimer stalling;
    QObject::connect(&stalling, &QTimer::timeout, [&] {
        Json connection = {{"id", "stall-" + std::to_string(++opened)},
                           {"upload", 0},
                           {"download", 0},
                           {"chains", {"exit-1", "Proxy"}},
                           {"metadata", {{"host", "a.example"}, {"destinationIP", "203.0.113.5"}}}};
        try {
            core("POST", "/standin/connections", {{"connections", Json::array({connection})}, {"replace", true}});
        } catch (...) {
            // The core is being replaced by the tunnel session.
        }
    });
    stalling.start(50);

    const auto seen = [&](FailoverPhase phase, FailoverTier tier) {
        return std::any_of(verdicts.begin(), verdicts.end(),
                           [&](const ChannelHealth& h) { return h.phase == phase && h.tier == tier; });
    };
    ASSERT_TRUE(test::spinUntil([&] { return seen(FailoverPhase::engaged, FailoverTier::alternateNode); }, 60s));
    EXPECT_EQ(core("GET", "/proxies")["proxies"]["Proxy"].value("now", std::string()), "exit-2");

    ASSERT_TRUE(test::spinUntil([&] { return container.read(dnsFallbackEngagedProvider); }, 90s));
    stalling.stop();
    EXPECT_FALSE(container.read(dnsFallbackManualProvider));
    ASSERT_TRUE(test::spinUntil([&] { return seen(FailoverPhase::engaged, FailoverTier::emergency); }, 30s));
    EXPECT_EQ(container.read(channelHealthProvider).reason, FailoverReason::deadNoData);

    // Two carriers carry the tunnel session, in global mode.
    auto fallback = test::await(container.future(dnsFallbackControllerProvider));
    ASSERT_EQ(fallback->carriers().size(), 2u);
    std::vector<qint64> carrierPids;
    for (const auto& carrier : fallback->carriers()) {
        carrierPids.push_back(static_cast<const DnsttProcessCarrier&>(*carrier).processId());
    }
    ASSERT_TRUE(test::spinUntil([&] { return container.read(isConnectedProvider); }, 30s));
    EXPECT_EQ(core("GET", "/standin/state").value("mode", std::string()), "global");
    const Json tunnelProxies = core("GET", "/proxies")["proxies"];
    EXPECT_TRUE(tunnelProxies.contains("dnstt-0") && tunnelProxies.contains("dnstt-1")) << tunnelProxies.dump();
    EXPECT_FALSE(tunnelProxies.contains("exit-1"));

    // The recovery probe reaches the normal server directly, and the client falls back.
    ASSERT_TRUE(test::spinUntil([&] { return normalServer.hasPendingConnections(); }, 30s));
    ASSERT_TRUE(test::spinUntil([&] { return !container.read(dnsFallbackEngagedProvider); }, 30s));
    ASSERT_TRUE(test::spinUntil(
        [&] { return container.read(isConnectedProvider) && fallback->carriers().empty() &&
                     core("GET", "/proxies")["proxies"].contains("exit-1"); },
        60s));
    for (qint64 pid : carrierPids) {
        EXPECT_TRUE(test::spinUntil([&] { return ::kill(static_cast<pid_t>(pid), 0) != 0; }, 10s));
    }
    EXPECT_EQ(core("GET", "/standin/state").value("mode", std::string()), "rule");
    const std::string rules = core("GET", "/rules").dump();
    EXPECT_NE(rules.find("bank.example"), std::string::npos) << rules;
    EXPECT_EQ(container.read(connectedProfileIdProvider), profile.id);

    following.cancel();
    auto engine = test::await(container.future(engineProvider));
    test::await(controller->disconnect(), 60s);
    // The session note's saves run behind the session's states: the last lands before the graph
    // goes (a save still in flight at exit is left suspended).
    auto settings = container.read(appSettingsStoreProvider);
    test::await(settings->change([](Json&) {}), 30s);
    container.dispose();
    test::await(engine->dispose(), 30s);
    qunsetenv("DNSTT_BIN");
}

} // namespace
} // namespace tarvel
