// The failover and DNS-fallback wiring in the state graph, over a scripted engine, a fake clock
// and stand-in "dnstt-client" carriers: a controller per connected session, the conditions of an
// automatic engagement, the session-end clean-up and the fall-back without a subscription.

#include "data/settings/capture_mode_notifier.h"
#include "data/session/connection_providers.h"
#include "data/dns_fallback/dns_fallback_providers.h"
#include "data/failover/failover_providers.h"
#include "data/subscriptions/subscription_providers.h"
#include "provider_graph_fixture.h"
#include "transport/dnstt_process_carrier.h"

#include <QTcpServer>
#include <gtest/gtest.h>

#include <csignal>

namespace tarvel {
namespace {

using namespace std::chrono_literals;

const QString kKey = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");

Json tunnelJson(int normalPort) {
    return {{"domain", "t.example.com"},
            {"pubkey", kKey.toStdString()},
            {"resolvers", Json::array({{{"type", "udp"}, {"address", "10.0.0.1:53"}}})},
            {"mode", "transport"},
            {"outbound", {{"type", "socks5"}, {"server", "127.0.0.1"}, {"port", normalPort}}}};
}

Json withShortKey(Json tunnel) {
    tunnel["pubkey"] = "short";
    return tunnel;
}

class FailoverProviders : public test::ProviderGraphTest {
protected:
    FailoverProviders() {
        qputenv("TARVEL_DNSTT_PROFILE", "{}");
        EXPECT_TRUE(normalServer.listen(QHostAddress::LocalHost, 0));
    }
    ~FailoverProviders() override {
        closeGraph();
        qunsetenv("TARVEL_DNSTT_PROFILE");
    }

    /// Disposes the graph and waits for the settings writes its sessions queued (the session
    /// note), which would otherwise still run on a worker when the process ends.
    void closeGraph() {
        if (!container) {
            return;
        }
        auto store = container->read(appSettingsStoreProvider);
        keep.clear();
        container->dispose();
        container.reset();
        test::spinFor(10ms);
        test::await(store->saveRoutingMode(QStringLiteral("rule")));
    }

    /// The graph with the stored settings, stand-in carriers and the three providers the root
    /// view keeps alive.
    state::ProviderContainer& start(Json stored, const test::StoreFolder* support = nullptr) {
        std::vector<state::Override> extra;
        if (support) {
            extra.push_back(appSupportDirProvider.overrideWithValue(support->path()));
        }
        (support ? *support : folder).writeJson(QStringLiteral("app_settings.json"), stored);
        extra.push_back(dnsTunnelCarrierFactoryProvider.overrideWithValue(
            DnsFallbackController::CarrierFactory([]() -> std::shared_ptr<DnsTunnelTransport> {
                return std::make_shared<DnsttProcessCarrier>(test::toolPath(QStringLiteral("dnstt-client")), 3000ms,
                                                             1000ms, 300ms);
            })));
        extra.push_back(systemDnsResolversProvider.overrideWithValue(std::shared_ptr<SystemDnsResolvers>()));
        auto& c = make(std::move(extra));
        keep.push_back(c.listen(failoverControllerProvider, [](const auto&, const auto&) {}));
        keep.push_back(c.listen(dnsFallbackAutoRecoveryProvider, [](const auto&, const auto&) {}));
        keep.push_back(c.listen(dnsFallbackSessionScopeProvider, [](const auto&, const auto&) {}));
        connection = test::await(c.future(connectionControllerProvider));
        (void)test::await(c.future(dnsTunnelConfigProvider));
        (void)test::await(c.future(captureModeProvider));
        return c;
    }

    void connectSession() {
        test::await(connection->connect(QStringLiteral("proxies:\n  - {name: a, type: socks5, server: 127.0.0.1, port: 1}\n"),
                                        RoutingMode::rule));
        ASSERT_TRUE(test::spinUntil([&] { return container->read(isConnectedProvider); }));
    }

    std::shared_ptr<DnsFallbackController> fallback() { return test::await(container->future(dnsFallbackControllerProvider)); }

    QTcpServer normalServer;
    std::shared_ptr<ConnectionController> connection;
    std::vector<Subscription> keep;
};

TEST_F(FailoverProviders, EverySessionGetsItsOwnControllerAndAShortOneRunsNoCycle) {
    start(Json::object());
    EXPECT_EQ(container->read(failoverControllerProvider), nullptr);
    connectSession();
    clock->advance(4s);
    test::await(connection->disconnect());
    ASSERT_TRUE(test::spinUntil([&] { return !container->read(isConnectedProvider); }));
    clock->advance(30s);
    EXPECT_EQ(engine->callCount(QStringLiteral("connections")), 0);

    // The next session's controller starts from nothing: its first cycle 5 s after the connect.
    connectSession();
    clock->advance(4999ms);
    EXPECT_EQ(engine->callCount(QStringLiteral("connections")), 0);
    clock->advance(1ms);
    EXPECT_EQ(engine->callCount(QStringLiteral("connections")), 1);
    EXPECT_EQ(container->read(channelHealthProvider), ChannelHealth{});
}

// The wiring routines run with the reference of a provider's build, as the controllers' own
// providers pass it.
const state::FutureProvider<bool> autoEngagement{"autoEngagement",
                                                 [](state::Ref ref) { return autoEngageEmergency(ref); }};

TEST_F(FailoverProviders, AnAutomaticEngagementNeedsAStoredConfigurationAndTheTunCaptureMode) {
    const int port = normalServer.serverPort();
    const struct {
        const char* name;
        Json stored;
        bool engages;
    } cases[] = {
        {"no configuration", {{"captureMode", "tun"}}, false},
        {"no capture mode", {{"dnsTunnel", tunnelJson(port)}}, false},
        {"the system proxy", {{"dnsTunnel", tunnelJson(port)}, {"captureMode", "systemProxy"}}, false},
        {"an invalid configuration", {{"dnsTunnel", withShortKey(tunnelJson(port))}, {"captureMode", "tun"}}, false},
        {"TUN", {{"dnsTunnel", tunnelJson(port)}, {"captureMode", "tun"}}, true},
    };
    for (const auto& c : cases) {
        // A folder per case: the last container's settings writes may still land in its own.
        test::StoreFolder support;
        start(c.stored, &support);
        connectSession();
        container->notifier(dnsFallbackManualProvider)->set(true);
        engine->clearCalls();
        EXPECT_EQ(test::await(container->future(autoEngagement), 20s), c.engages) << c.name;
        EXPECT_EQ(container->read(dnsFallbackEngagedProvider), c.engages) << c.name;
        EXPECT_EQ(container->read(dnsFallbackManualProvider), !c.engages) << c.name;
        EXPECT_EQ(fallback()->carriers().size(), c.engages ? 2u : 0u) << c.name;
        // Only an engagement replaces the session.
        EXPECT_EQ(engine->callCount(QStringLiteral("connect")), c.engages ? 1 : 0) << c.name;
        // The engagement's reconnect may still be on its way to the graph.
        EXPECT_TRUE(test::spinUntil([&] { return container->read(isConnectedProvider); }, 10s)) << c.name;
        closeGraph();
        engine = std::make_shared<test::ScriptedVpnEngine>();
    }
}

TEST_F(FailoverProviders, TheUserEndingATunnelSessionDisposesTheCarriersAndClearsBothFlags) {
    start({{"dnsTunnel", tunnelJson(normalServer.serverPort())}, {"captureMode", "tun"}});
    connectSession();
    ASSERT_TRUE(test::await(container->future(autoEngagement), 20s));
    std::vector<qint64> pids;
    for (const auto& carrier : fallback()->carriers()) {
        pids.push_back(static_cast<const DnsttProcessCarrier&>(*carrier).processId());
    }
    const ChannelHealth verdict{FailoverPhase::engaged, FailoverTier::emergency, FailoverReason::deadNoData,
                                QStringLiteral("Tokyo")};
    container->notifier(channelHealthProvider)->set(verdict);

    test::await(connection->disconnect());
    ASSERT_TRUE(test::spinUntil([&] { return !container->read(dnsFallbackEngagedProvider); }, 10s));
    EXPECT_FALSE(container->read(dnsFallbackManualProvider));
    EXPECT_TRUE(fallback()->carriers().empty());
    for (qint64 pid : pids) {
        EXPECT_TRUE(test::spinUntil([&] { return ::kill(static_cast<pid_t>(pid), 0) != 0; }, 5s));
    }
    // The recovery went with the flag: no probe reaches the normal server any more.
    clock->advance(600s);
    test::spinFor(50ms);
    EXPECT_FALSE(normalServer.hasPendingConnections());
    EXPECT_EQ(container->read(channelHealthProvider), verdict);
}

TEST_F(FailoverProviders, ARecoveryWithoutAnActiveSubscriptionLeavesTheClientDisconnected) {
    start({{"dnsTunnel", tunnelJson(normalServer.serverPort())}, {"captureMode", "tun"}});
    connectSession();
    ASSERT_TRUE(test::await(container->future(autoEngagement), 20s));
    engine->clearCalls();

    // While the tunnel counts as engaged by hand no probe runs; once not, the first comes 120 s later.
    container->notifier(dnsFallbackManualProvider)->set(true);
    clock->advance(300s);
    test::spinFor(50ms);
    EXPECT_FALSE(normalServer.hasPendingConnections());
    container->notifier(dnsFallbackManualProvider)->set(false);
    clock->advance(119s);
    test::spinFor(50ms);
    EXPECT_FALSE(normalServer.hasPendingConnections());
    clock->advance(1s);
    ASSERT_TRUE(test::spinUntil([&] { return normalServer.hasPendingConnections(); }, 10s));
    ASSERT_TRUE(test::spinUntil([&] { return !container->read(dnsFallbackEngagedProvider); }, 10s));
    ASSERT_TRUE(test::spinUntil([&] { return fallback()->carriers().empty(); }, 10s));
    test::spinFor(50ms);
    EXPECT_EQ(engine->callCount(QStringLiteral("disconnect")), 1);
    EXPECT_EQ(engine->callCount(QStringLiteral("connect")), 0);
    EXPECT_FALSE(container->read(isConnectedProvider));
}

} // namespace
} // namespace tarvel
