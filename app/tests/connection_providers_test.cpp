// The engine and connection providers over the state graph with a scripted engine and a fake
// clock: defaults, the connection state's order, derived values, the kill-switch release, the
// exit decision, pinned exits, the connections poll and the session note.

#include "data/session/connection_providers.h"
#include "data/session/engine_providers.h"
#include "data/subscriptions/subscription_providers.h"
#include "data/exclusions/user_direct_rules.h"
#include "mihomo/app_process_rules.h"
#include "provider_graph_fixture.h"
#include "test_support/gate.h"
#include "vpn_engine/engine_error_code.h"
#include "vpn_engine/engine_exception.h"

#include <gtest/gtest.h>

namespace tarvel {
namespace {

using namespace std::chrono_literals;
using state::AsyncValue;
using state::Ref;

// The second status field stays empty, so the tests pass nothing but the state itself. Callers
// follow with spinUntil, because the new state reaches the controller and the providers through
// the event loop.
void publish(test::ScriptedVpnEngine& engine, EngineState state) { engine.publishStatus(EngineStatus{state, std::nullopt}); }

// The engine, clock, settings folder and container come from the base fixture. A test that needs
// its own engine or stored settings puts them in place before make(), so that the new container
// starts from them.
class ConnectionProviders : public test::ProviderGraphTest {
protected:
    /// The controller built and the engine reported connected.
    void connect() {
        // Awaiting the future first makes sure a controller exists before the engine reports
        // connected.
        auto controller = test::await(container->future(connectionControllerProvider));
        publish(*engine, EngineState::connected);
        ASSERT_TRUE(test::spinUntil([&] { return controller->current().state == EngineState::connected; }));
        // The derived provider is waited for separately, because the tests go on to read values
        // that depend on it and not on the controller alone.
        ASSERT_TRUE(test::spinUntil([&] { return container->read(isConnectedProvider); }));
    }
};

TEST_F(ConnectionProviders, DefaultsHoldUntilTheControllerExists) {
    test::Gate engineReady;
    // With the gate closed the engine provider never finishes, which holds the graph in its
    // loading phase for the checks below.
    engineReady.close();
    std::shared_ptr<VpnEngine> given = engine;
    make({engineProvider.overrideWith([&engineReady, given](Ref) -> QCoro::Task<std::shared_ptr<VpnEngine>> {
        auto waiting = engineReady.pass();
        co_await waiting;
        co_return given;
    })});
    // With no engine to ask, the synchronous providers still have to answer: disconnected, no exit
    // answers, no ability to hold traffic, and a session assumed to outlive the app.
    EXPECT_EQ(container->read(engineStateProvider), EngineState::disconnected);
    EXPECT_FALSE(container->read(isConnectedProvider));
    EXPECT_EQ(container->read(exitAnswersProvider), std::nullopt);
    EXPECT_FALSE(container->read(canHoldTrafficProvider));
    EXPECT_TRUE(container->read(sessionOutlivesAppProvider));
    // The short spin gives the graph a chance to move on by itself. If the state is still loading
    // afterwards, it really is waiting for the engine.
    test::spinFor(20ms);
    EXPECT_TRUE(container->read(connectionStateProvider).isLoading());

    engineReady.open();
    ASSERT_TRUE(test::spinUntil([&] { return container->read(connectionStateProvider).hasValue(); }));
    // This value was false a moment ago, so the true answer comes from the engine that has just
    // arrived. The engine state reads the same before and after.
    EXPECT_TRUE(container->read(canHoldTrafficProvider));
    EXPECT_EQ(container->read(engineStateProvider), EngineState::disconnected);
}

TEST_F(ConnectionProviders, ALateListenerHearsTheCurrentStateFirstThenEveryChange) {
    make();
    auto controller = test::await(container->future(connectionControllerProvider));
    publish(*engine, EngineState::connected);
    ASSERT_TRUE(test::spinUntil([&] { return controller->current().state == EngineState::connected; }));
    // Lets deliveries still under way finish before anyone listens, so the first state heard below
    // cannot be a late copy of the publish above.
    test::spinFor(20ms);

    // Nothing was published since the controller reached connected; the first state is still it.
    std::vector<EngineState> heard;
    auto subscription = container->listen(
        connectionStateProvider,
        [&](const auto&, const AsyncValue<ConnectionUiState>& next) {
            // A loading or failed value without data is skipped, so `heard` holds real states
            // alone.
            if (next.value()) {
                heard.push_back(next.value()->state);
            }
        },
        true);
    ASSERT_TRUE(test::spinUntil([&] { return !heard.empty(); }));
    EXPECT_EQ(heard.front(), EngineState::connected);

    publish(*engine, EngineState::disconnected);
    // back() needs a non-empty list, which the assert on the first state has already established.
    ASSERT_TRUE(test::spinUntil([&] { return heard.back() == EngineState::disconnected; }));
    // Comparing the whole list also rules out a repeated connected state or an extra one in
    // between.
    EXPECT_EQ(heard, (std::vector<EngineState>{EngineState::connected, EngineState::disconnected}));
}

TEST_F(ConnectionProviders, DerivedValuesChangeOnlyWhenTheirValueChanges) {
    make();
    int connectedChanges = 0;
    int stateChanges = 0;
    // Both listeners start before connect(), so the change from false to true is counted: that is
    // the single change expected at the end.
    auto a = container->listen(isConnectedProvider, [&](const auto&, const bool&) { ++connectedChanges; });
    auto b = container->listen(connectionStateProvider, [&](const auto&, const auto&) { ++stateChanges; });
    connect();
    const int before = stateChanges;
    for (int i = 1; i <= 3; ++i) {
        // The three samples differ (100/10, 200/20, 300/30), so each makes a new connection state
        // while the engine state stays connected.
        engine->publishTraffic(Traffic{i * 100, i * 10, std::nullopt, std::nullopt});
    }
    // Waiting for the three state changes first gives the derived provider its chance to fire
    // wrongly. Checking its counter at once would prove nothing.
    ASSERT_TRUE(test::spinUntil([&] { return stateChanges >= before + 3; }));
    EXPECT_EQ(connectedChanges, 1);
    EXPECT_EQ(container->read(engineStateProvider), EngineState::connected);
}

TEST_F(ConnectionProviders, TurningTheKillSwitchOffLiftsOnlyAHeldBlock) {
    struct Case {
        const char* name;
        bool stored;
        bool held;
        bool next;
        int releases;
    };
    // A release needs the switch to go from on to off while a block is held. The second row lacks
    // the block, and the third turns the switch on instead.
    const Case cases[] = {
        {"off while held", true, true, false, 1},
        {"off with nothing held", true, false, false, 0},
        {"on while held", false, true, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new engine per case starts with an empty call log, so releases of an earlier case are
        // not counted again.
        engine = std::make_shared<test::ScriptedVpnEngine>();
        folder.writeJson(QStringLiteral("app_settings.json"), {{"killSwitch", c.stored}});
        make();
        // The release provider works by reacting to changes, so a listener has to keep it alive
        // before the switch is set.
        auto keep = container->listen(killSwitchReleaseProvider, [](const auto&, const auto&) {});
        // Awaiting the stored value means the later set() is a change from a loaded setting and
        // not from a loading one.
        ASSERT_EQ(test::await(container->future(killSwitchProvider)), c.stored);
        container->notifier(trafficBlockHeldProvider)->set(c.held);
        test::await(container->notifier(killSwitchProvider)->set(c.next));
        // Two of the cases expect no call, and there is no condition to wait for when nothing
        // should happen, hence a fixed spin.
        test::spinFor(20ms);
        const auto releases = engine->callsOf(QStringLiteral("releaseTrafficBlock"));
        ASSERT_EQ(static_cast<int>(releases.size()), c.releases);
        if (c.releases > 0) {
            EXPECT_EQ(releases.front().arguments, QStringList{QStringLiteral("the user turned the kill switch off")});
        }
        // The subscription is cancelled while its container still exists. The container then goes,
        // so the next case reads its own settings file.
        keep.cancel();
        container->dispose();
        container.reset();
    }
}

// Builds a topology with one selector group whose current choice is the first member, so `members`
// must not be empty. The nodes carry no delays, which leaves the scripted group latency as the
// source of measurements.
ProxyTopology proxyGroup(QStringList members) {
    ProxyTopology topology;
    topology.groups = {ProxyGroup{QStringLiteral("Proxy"), ProxyGroupKind::selector, members.front(), members}};
    topology.nodes[QStringLiteral("Proxy")] = ProxyNode{QStringLiteral("Selector"), std::nullopt, std::nullopt};
    for (const QString& member : members) {
        topology.nodes[member] = ProxyNode{QStringLiteral("Shadowsocks"), std::nullopt, std::nullopt};
    }
    return topology;
}

// decideExit() needs a Ref, which a provider body receives, so the call is wrapped in a provider
// that the test can await.
const state::FutureProvider<bool> decideProxyExit{"decideProxyExit", [](Ref ref) { return decideExit(ref, QStringLiteral("Proxy")); }};

TEST_F(ConnectionProviders, TheExitDecisionPassesTheStoredPinAndAnswersFalseOnFailure) {
    struct Case {
        const char* name;
        std::optional<QString> pinned;
        bool failProxies;
        bool switched;
        std::optional<QString> selected;
    };
    // Slow answers in 400 ms and Fast in 40, so choosing Slow can come from the pin alone. Without
    // a usable pin Fast wins. When the engine fails, the answer is false and no node is selected.
    const Case cases[] = {
        {"the pinned server", QStringLiteral("Slow"), false, true, QStringLiteral("Slow")},
        {"no pin: the quickest", std::nullopt, false, true, QStringLiteral("Fast")},
        {"a pin the group no longer offers: the quickest", QStringLiteral("Gone"), false, true, QStringLiteral("Fast")},
        {"the engine fails", QStringLiteral("Slow"), true, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine = std::make_shared<test::ScriptedVpnEngine>();
        // Home stands first and is the current choice but gets no latency below, so picking Fast
        // shows that the measurement decided and not the position.
        engine->setProxies(proxyGroup({QStringLiteral("Home"), QStringLiteral("Fast"), QStringLiteral("Slow")}));
        engine->setGroupLatency(QStringLiteral("Proxy"), DelayMap{{QStringLiteral("Fast"), 40}, {QStringLiteral("Slow"), 400}});
        if (c.failProxies) {
            engine->failAlways(QStringLiteral("proxies"), EngineException(EngineErrorCode::coreStartFailed));
        }
        Json stored = Json::object();
        // Without a pin the key is left out of the file altogether, as opposed to being stored
        // empty.
        if (c.pinned) {
            stored["pinnedExits"] = {{"Proxy", c.pinned->toStdString()}};
        }
        folder.writeJson(QStringLiteral("app_settings.json"), stored);
        make();
        EXPECT_EQ(test::await(container->future(decideProxyExit)), c.switched);
        const auto selects = engine->callsOf(QStringLiteral("selectNode"));
        if (c.selected) {
            ASSERT_EQ(selects.size(), 1U);
            EXPECT_EQ(selects.front().arguments, (QStringList{QStringLiteral("Proxy"), *c.selected}));
        } else {
            EXPECT_TRUE(selects.empty());
        }
        container->dispose();
        container.reset();
    }
}

TEST_F(ConnectionProviders, SavingAPinnedExitRereadsThatGroupOnly) {
    folder.writeJson(QStringLiteral("app_settings.json"), {{"pinnedExits", {{"Other", "Kept"}}}});
    make();
    // Reading Proxy before the save matters: the provider has already answered "no pin", so the
    // later Osaka shows that it was read again.
    EXPECT_EQ(test::await(container->future(pinnedExitProvider(QStringLiteral("Proxy")))), std::nullopt);
    EXPECT_EQ(test::await(container->future(pinnedExitProvider(QStringLiteral("Other")))), QStringLiteral("Kept"));
    test::await(savePinnedExit(*container, QStringLiteral("Proxy"), QStringLiteral("Osaka")));
    EXPECT_EQ(test::await(container->future(pinnedExitProvider(QStringLiteral("Proxy")))), QStringLiteral("Osaka"));
    // The whole map is compared, so a save that replaced it and lost the other group's pin would
    // fail here.
    EXPECT_EQ(settings()["pinnedExits"], (Json{{"Other", "Kept"}, {"Proxy", "Osaka"}}));
}

// The host doubles as the id, so snapshots for different hosts describe different connections.
ConnectionsSnapshot snapshotTo(const QString& host) {
    ConnectionInfo info;
    info.id = host;
    info.host = host;
    info.chains = {QStringLiteral("Fast"), QStringLiteral("Proxy")};
    return ConnectionsSnapshot{{info}};
}

TEST_F(ConnectionProviders, TheConnectionsPollRunsWhileWatchedAndConnectedAndDropsStaleAnswers) {
    make();
    connect();
    engine->setConnections(snapshotTo(QStringLiteral("a.example")));
    const auto polls = [&] { return engine->callCount(QStringLiteral("connections")); };
    const auto rows = [&] { return container->read(activeConnectionsProvider); };

    // Watched while connected: once at once, then every 2 s.
    auto watching = std::make_unique<Subscription>(
        container->listen(activeConnectionsProvider, [](const auto&, const auto&) {}));
    // The clock has not moved yet, so this first poll comes from the watching itself and not from
    // the timer.
    ASSERT_TRUE(test::spinUntil([&] { return polls() == 1 && rows().size() == 1; }));
    EXPECT_EQ(rows().front().destination, QStringLiteral("a.example"));
    // 1900 ms is just short of the interval, so the count stays at 1. The further 100 ms below
    // completes the 2 s and brings the second poll.
    clock->advance(1900ms);
    test::spinFor(10ms);
    EXPECT_EQ(polls(), 1);
    // An engine that answers with no snapshot empties the list, unlike a poll that fails, which
    // keeps the rows.
    engine->setConnections(std::nullopt);
    clock->advance(100ms);
    ASSERT_TRUE(test::spinUntil([&] { return polls() == 2 && rows().isEmpty(); }));

    // A poll still waiting at the disconnect answers too late: the list stays empty.
    engine->setConnections(snapshotTo(QStringLiteral("b.example")));
    clock->advance(2s);
    ASSERT_TRUE(test::spinUntil([&] { return rows().size() == 1; }));
    // The next poll is kept unanswered, so the disconnect below happens while it is still in
    // flight. The wait for one held call confirms that.
    engine->hold(QStringLiteral("connections"));
    clock->advance(2s);
    ASSERT_TRUE(test::spinUntil([&] { return engine->waiting(QStringLiteral("connections")) == 1; }));
    publish(*engine, EngineState::disconnected);
    ASSERT_TRUE(test::spinUntil([&] { return rows().isEmpty(); }));
    // The held answer would bring b.example back if it were applied after the disconnect.
    engine->release(QStringLiteral("connections"));
    test::spinFor(20ms);
    EXPECT_TRUE(rows().isEmpty());
    const int afterDisconnect = polls();
    // 4 s would cover two polls, so an unchanged count means the timer has stopped.
    clock->advance(4s);
    test::spinFor(10ms);
    EXPECT_EQ(polls(), afterDisconnect);

    // Connected again: polling resumes; unwatched: it stops and the notifier goes.
    publish(*engine, EngineState::connected);
    // The row returns without moving the clock: reconnecting polls at once, as the first watch
    // did.
    ASSERT_TRUE(test::spinUntil([&] { return rows().size() == 1; }));
    // Destroying the subscription ends the watch, which is why it sits in a unique_ptr that can be
    // emptied in mid-test.
    watching.reset();
    ASSERT_TRUE(test::spinUntil([&] { return !container->exists(activeConnectionsProvider); }));
    const int unwatched = polls();
    clock->advance(6s);
    test::spinFor(10ms);
    EXPECT_EQ(polls(), unwatched);
}

TEST_F(ConnectionProviders, AFailedPollKeepsTheRows) {
    make();
    connect();
    engine->setConnections(snapshotTo(QStringLiteral("a.example")));
    auto watching = container->listen(activeConnectionsProvider, [](const auto&, const auto&) {});
    ASSERT_TRUE(test::spinUntil([&] { return container->read(activeConnectionsProvider).size() == 1; }));
    engine->failAlways(QStringLiteral("connections"), EngineException(EngineErrorCode::coreStartFailed));
    clock->advance(2s);
    // Waits for the failing call to be made; the spin after it lets the failure be handled before
    // the rows are checked.
    ASSERT_TRUE(test::spinUntil([&] { return engine->callCount(QStringLiteral("connections")) == 2; }));
    test::spinFor(10ms);
    EXPECT_EQ(container->read(activeConnectionsProvider).size(), 1);
}

TEST_F(ConnectionProviders, TheSessionNoteReachesTheSettingsFile) {
    make();
    connect();
    // The note is written some time after the connection, so the file is polled for the key.
    ASSERT_TRUE(test::spinUntil([&] { return settings().contains("sessionStart"); }));
    // Exact equality works because the test never advances the fake clock, so now is still the
    // moment of connecting.
    EXPECT_EQ(settings()["sessionStart"], clock->now().micros());
}

TEST(UserDirectRules, BypassRulesThenApplicationsOnlyWhereExcludedByRules) {
    // The second rule is switched off by its `false` and must leave no trace in the results.
    const QList<BypassRule> rules = {
        BypassRule{BypassKind::domainSuffix, QStringLiteral("lan.example"), true, std::nullopt},
        BypassRule{BypassKind::domainExact, QStringLiteral("off.example"), false, std::nullopt},
    };
    const QStringList apps = {QStringLiteral("/Applications/Mail.app")};
    const QStringList withApps = userDirectRules(rules, apps, PerAppExclusion::rules);
    ASSERT_EQ(withApps, QStringList{QStringLiteral("DOMAIN-SUFFIX,lan.example,DIRECT")} + appProcessDirectRules(apps));
    // The expected list is built with appProcessDirectRules() itself, so this check makes sure
    // that it added something and the comparison above covered the applications.
    ASSERT_GT(withApps.size(), 1);
    EXPECT_EQ(withApps.front(), QStringLiteral("DOMAIN-SUFFIX,lan.example,DIRECT"));
    // With the other two kinds of exclusion the application adds no rule, and the one enabled
    // bypass rule remains.
    EXPECT_EQ(userDirectRules(rules, apps, PerAppExclusion::appPackages), QStringList{withApps.front()});
    EXPECT_EQ(userDirectRules(rules, apps, PerAppExclusion::none), QStringList{withApps.front()});
}

} // namespace
} // namespace tarvel
