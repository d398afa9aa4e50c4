// The session-failure group over the state graph: the wiring's session sync and failover
// forwarding against the real tracker, the failing-session refresh against a loopback provider,
// and the connection summary over a real controller and a scripted engine.

#include "app_test_support/profile_builder.h"
#include "core_test_support/subscription_http_responder.h"
#include "data/session/connection_providers.h"
#include "data/session/connection_summary.h"
#include "data/dns_fallback/dns_fallback_providers.h"
#include "data/logs/log_notifier.h"
#include "data/session/session_failure_providers.h"
#include "data/subscriptions/subscription_providers.h"
#include "provider_graph_fixture.h"
#include "test_support/gate.h"

#include <gtest/gtest.h>

namespace tarvel {
namespace {

using namespace std::chrono_literals;
using state::Ref;

// The group name `Proxy` has to agree with `topology()` and with the name the tests set a latency
// for; the single MATCH rule sends all traffic to it.
const QString kRuleConfig = QStringLiteral(R"(proxies:
  - {name: node-a, type: ss, server: 192.0.2.1, port: 8388, cipher: aes-128-gcm, password: x}
proxy-groups:
  - {name: Proxy, type: select, proxies: [node-a]}
rules:
  - MATCH,Proxy
)");

/// GLOBAL lists Proxy; Proxy selects node-a.
ProxyTopology topology() {
    ProxyTopology t;
    t.groups = {ProxyGroup{"GLOBAL", ProxyGroupKind::selector, QStringLiteral("Proxy"), {"DIRECT", "Proxy"}},
                ProxyGroup{"Proxy", ProxyGroupKind::selector, QStringLiteral("node-a"), {"node-a"}}};
    t.nodes = {{"GLOBAL", ProxyNode{"Selector", {}, {}}},
               {"Proxy", ProxyNode{"Selector", {}, {}}},
               {"DIRECT", ProxyNode{"Direct", {}, {}}},
               {"node-a", ProxyNode{"Shadowsocks", {}, {}}}};
    return t;
}

// The id doubles as the name. The optional error is the refusal stored with the subscription:
// "sub_expired" here is what a starting session turns into `kExpired`.
SubscriptionProfile profile(const QString& id, std::optional<QString> lastRefreshError = std::nullopt) {
    return test::ProfileBuilder(id).name(id).refreshError(std::move(lastRefreshError));
}

// Expected both when the code comes from the stored profile and when a refresh has just answered
// with it.
const SessionFailure kExpired{SessionFailureKind::subscriptionRefused, QStringLiteral("sub_expired")};

// The session as the test sets it, in place of the connection state and the stored list.
const state::StateProvider<bool> testConnected{"testConnected", [](Ref) { return false; }};
// With no profile and no connection by default, a graph starts without a session until
// `startSession` sets both.
const state::StateProvider<std::optional<SubscriptionProfile>> testProfile{
    "testProfile", [](Ref) -> std::optional<SubscriptionProfile> { return std::nullopt; }};

// Lets a test start, switch and end sessions by setting two plain providers, with no engine
// connection involved. The order is `makeWiring`, then `keepWiring`, then the session changes;
// calling `startSession` before `keepWiring` instead gives a session that is already running when
// the wiring is built.
class SessionFailureWiring : public test::ProviderGraphTest {
protected:
    /// The graph with the session under the test's hand; `recordRefreshes` puts a tracker whose
    /// refresh requests are only recorded in place of the graph's own.
    void makeWiring(bool recordRefreshes = true, std::vector<state::Override> extra = {}) {
        // Watching, not reading, makes the override recompute whenever a test sets
        // `testConnected`, so the wiring sees each change.
        extra.push_back(isConnectedProvider.overrideWith([](Ref ref) { return ref.watch(testConnected); }));
        extra.push_back(connectedProfileProvider.overrideWith([](Ref ref) { return ref.watch(testProfile); }));
        // Tests call this in a loop, so the subscription to the previous graph is let go before a
        // new one is made.
        wiring = {};
        if (recordRefreshes) {
            // The replacement is a real tracker with the fixture's clock; only its refresh
            // callback differs, appending the subscription id to `refreshes` and fetching nothing.
            extra.push_back(sessionFailureTrackerProvider.overrideWith([this](Ref) {
                return std::make_shared<SessionFailureTracker>([this](const QString& id) { refreshes << id; }, clock);
            }));
        }
        make(std::move(extra));
    }

    // Until something listens to the wiring provider it is not built, and neither sessions nor
    // failover verdicts reach the tracker.
    void keepWiring() {
        wiring = container->listen(sessionFailureWiringProvider, [](const auto&, const auto&) {});
    }

    // The profile is set before the connected flag, so the wiring does not see a connected state
    // that has no subscription yet.
    void startSession(const SubscriptionProfile& p) {
        container->notifier(testProfile)->set(p);
        container->notifier(testConnected)->set(true);
    }

    // The tracker's own `current()` changes within the call that causes it and can be asserted
    // directly, whereas the published `failure()` lags behind and needs `failureBecomes`.
    std::shared_ptr<SessionFailureTracker> tracker() { return container->read(sessionFailureTrackerProvider); }

    std::optional<SessionFailure> failure() { return container->read(currentSessionFailureProvider); }

    /// Waits until the published failure is `expected` (the tracker's stream delivers on the loop).
    [[nodiscard]] bool failureBecomes(const std::optional<SessionFailure>& expected) {
        return test::spinUntil([&] { return failure() == expected; });
    }

    // Ids in the order they were asked for. It stays empty when `makeWiring(false)` keeps the
    // graph's own tracker, and it outlives a container, so loops clear it for each case.
    QStringList refreshes;
    Subscription wiring;
};

TEST_F(SessionFailureWiring, ASessionRunningAtBuildIsHandedOverAtOnce) {
    makeWiring();
    startSession(profile("p1", "sub_expired"));
    auto keepFailure = container->listen(currentSessionFailureProvider, [](const auto&, const auto&) {});
    // The session is already running with a stored refusal, but nothing has told the tracker yet;
    // this shows that the change below comes from building the wiring.
    EXPECT_EQ(tracker()->current(), std::nullopt);

    keepWiring();
    EXPECT_EQ(tracker()->current(), kExpired);
    EXPECT_TRUE(failureBecomes(kExpired));
}

TEST_F(SessionFailureWiring, TheTrackerHearsOfANewSessionOnlyWhenTheSubscriptionIdChanges) {
    makeWiring();
    keepWiring();
    startSession(profile("p1", "sub_expired"));
    EXPECT_EQ(tracker()->current(), kExpired);
    // The exit answering after the refusal was learnt clears it for this session.
    tracker()->exitVerdict(true);
    EXPECT_EQ(tracker()->current(), std::nullopt);

    // The same subscription's list entry changes: not a new session, so the refusal stays cleared.
    SubscriptionProfile renamed = profile("p1", "sub_expired");
    // Id and stored error stay the same and only the name differs. A wiring that compared whole
    // profiles would hand "sub_expired" over again and bring the cleared failure back.
    renamed.name = QStringLiteral("renamed");
    container->notifier(testProfile)->set(renamed);
    EXPECT_EQ(tracker()->current(), std::nullopt);

    // Disconnect and connect again: a new session, which starts from the stored refusal.
    container->notifier(testConnected)->set(false);
    // The verdict cleared the refusal only in the tracker; the profile still carries it. The id
    // goes from p1 to none and back to p1, which counts as a change.
    container->notifier(testConnected)->set(true);
    EXPECT_EQ(tracker()->current(), kExpired);

    // A switch to another subscription is a new session too.
    container->notifier(testProfile)->set(profile("p2"));
    EXPECT_EQ(tracker()->current(), std::nullopt);
    // Giving up asks for a refresh at once, without an exit verdict. The list holding exactly p2
    // shows that the tracker took over the new id and that nothing was asked for p1 earlier.
    tracker()->failoverGaveUp();
    EXPECT_EQ(refreshes, QStringList{"p2"});
}

TEST_F(SessionFailureWiring, ASessionStartingWhileTheEmergencyTunnelIsEngagedCountsTheFailoverAsActed) {
    for (const bool engaged : {false, true}) {
        SCOPED_TRACE(engaged ? "engaged" : "not engaged");
        refreshes.clear();
        makeWiring();
        keepWiring();
        // Set before the session starts, because the case under test is a flag that is already up
        // at that moment, not one that changes during the session.
        container->notifier(dnsFallbackEngagedProvider)->set(engaged);
        startSession(profile("p1"));
        // The exit fails after the start: with the failover counted as acted, a refresh is asked for.
        tracker()->exitVerdict(false);
        // The failing verdict is the same in both rounds, so only the engaged flag can make the
        // difference: a failing exit alone asks for nothing.
        EXPECT_EQ(refreshes, engaged ? QStringList{"p1"} : QStringList{});
        container->dispose();
    }
}

TEST_F(SessionFailureWiring, FailoverVerdictsReachTheTrackerByPhaseAndReason) {
    struct Case {
        const char* name;
        std::vector<ChannelHealth> verdicts;
        bool refreshAsked;
    };
    using P = FailoverPhase;
    using R = FailoverReason;
    // Tier and node name are fixed, so the cases differ in phase and reason alone.
    const auto health = [](P phase, R reason) { return ChannelHealth{phase, FailoverTier::alternateNode, reason, "n"}; };
    const std::vector<Case> cases{
        {"engaged, latency failure: acted", {health(P::engaged, R::latencyFail)}, true},
        {"engaged, dead: acted", {health(P::engaged, R::deadNoData)}, true},
        {"engaged, throttled: ignored", {health(P::engaged, R::throttled)}, false},
        {"degraded, dead: gave up", {health(P::degraded, R::deadNoData)}, true},
        {"degraded, throttled: ignored", {health(P::degraded, R::throttled)}, false},
        {"degraded, bottleneck: ignored", {health(P::degraded, R::linkBottleneck)}, false},
        {"suspect, latency failure: ignored", {health(P::suspect, R::latencyFail)}, false},
        {"recovered ends the episode",
         {health(P::engaged, R::latencyFail), ChannelHealth{P::healthy, FailoverTier::activeNode, R::recovered, ""}},
         false},
    };
    // Each case gets its own graph and session, so a failover counted as acted in one cannot leak
    // into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        refreshes.clear();
        makeWiring();
        keepWiring();
        startSession(profile("p1"));
        // Order matters for the last case: the engaged verdict marks the failover as acted, then
        // the healthy one takes that back, so the failing exit afterwards asks for nothing.
        for (const ChannelHealth& verdict : c.verdicts) {
            container->notifier(channelHealthProvider)->set(verdict);
        }
        // The acted cases need this failing exit before they ask. In the degraded, dead case the
        // request was already made when the verdict arrived, and the exact one-entry list shows
        // that this call adds no second one.
        tracker()->exitVerdict(false);
        EXPECT_EQ(refreshes, c.refreshAsked ? QStringList{"p1"} : QStringList{});
        container->dispose();
    }
}

TEST_F(SessionFailureWiring, TheControllersExitVerdictsReachTheTracker) {
    engine->setProxies(topology());
    // The latency is keyed by the group name, the target the exit is probed through; having a
    // value here makes the probe succeed.
    engine->setLatency(QStringLiteral("Proxy"), 42);
    makeWiring();
    keepWiring();
    startSession(profile("p1", "sub_expired"));
    // Without this check the wait at the end could pass on a tracker that never held the refusal.
    ASSERT_EQ(tracker()->current(), kExpired);

    // Only a probe verdict (not the answer flag alone) says the exit answered after the refusal.
    auto controller = test::await(container->future(connectionControllerProvider));
    // Session state still comes from the test's own providers, so this connect starts no new
    // session as far as the wiring can tell; the refusal can go away only through the controller's
    // verdict.
    test::await(controller->connect(kRuleConfig, RoutingMode::rule));
    EXPECT_TRUE(test::spinUntil([&] { return tracker()->current() == std::nullopt; }));
}

// ---- the failing session's refresh

class FailingSessionRefresh : public SessionFailureWiring {
protected:
    // Keeps the store's order and drops other categories, so unrelated log entries cannot upset
    // the exact comparisons.
    std::vector<QString> vpnLines() {
        std::vector<QString> lines;
        for (const LogEntry& e : container->read(logStoreProvider)) {
            if (e.category == QStringLiteral("vpn")) {
                lines.push_back(e.message);
            }
        }
        return lines;
    }
};

// Must match the logged message word for word, since the tests compare whole lines.
const QString kRefreshing = QStringLiteral(
    "session: the exit is failing and the failover could not fix it - refreshing the subscription to learn why");

TEST_F(FailingSessionRefresh, AStoredSubscriptionIsFetchedAgainAndItsAnswerLogged) {
    struct Case {
        const char* name;
        test::SubscriptionHttpResponder::Answer answer;
        QString answered;
        std::optional<SessionFailure> failure;
    };
    using Responder = test::SubscriptionHttpResponder;
    const std::vector<Case> cases{
        {"still served", Responder::answer(200, kRuleConfig.toUtf8()),
         QStringLiteral("session: the subscription is still served"), std::nullopt},
        // A provider that refuses serves no proxy and says why in a header.
        {"refused", Responder::answer(200, "proxies:\n  - {name: d, type: DIRECT}\n", {{"x-subscription-expired", "true"}}),
         QStringLiteral("session: the subscription refresh answered sub_expired"), kExpired},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The server is created before the profile because its URL is known only then, and each
        // case has its own so that the request count starts at zero.
        Responder server([&c](const QByteArray&) { return c.answer; });
        // Keeps the graph's own tracker, so a refresh request leads to a real fetch from the
        // loopback server.
        makeWiring(false);
        keepWiring();
        auto keepFailure = container->listen(currentSessionFailureProvider, [](const auto&, const auto&) {});
        SubscriptionProfile stored = profile("p1");
        stored.url = server.url();
        stored.rawYaml = kRuleConfig;
        // Waiting for the add matters: the refresh looks the subscription up by id, and one that
        // is not stored is not fetched.
        test::await(container->read(subscriptionRepositoryProvider)->add(stored));
        startSession(stored);

        // Degraded with a dead channel counts as the failover giving up, which is enough to ask
        // for the refresh without an exit verdict.
        container->notifier(channelHealthProvider)
            ->set(ChannelHealth{FailoverPhase::degraded, FailoverTier::alternateNode, FailoverReason::deadNoData, "n"});
        // The first line is logged when the refresh starts and the second when the answer is in,
        // so two lines mean the round trip is over. Stopping here on failure keeps the checks
        // below from judging a half-finished refresh.
        ASSERT_TRUE(test::spinUntil([&] { return vpnLines().size() == 2; }));
        EXPECT_EQ(vpnLines(), (std::vector<QString>{kRefreshing, c.answered}));
        EXPECT_EQ(server.requests().size(), 1);
        // Both answers have status 200; the refusal must still surface as the session's failure,
        // while the served one leaves none.
        EXPECT_TRUE(failureBecomes(c.failure));
        container->dispose();
    }
}

TEST_F(FailingSessionRefresh, ASubscriptionNoLongerStoredIsNotFetched) {
    test::SubscriptionHttpResponder server([](const QByteArray&) { return test::SubscriptionHttpResponder::answer(200, "x"); });
    makeWiring(false);
    SubscriptionProfile stored = profile("p1");
    stored.url = server.url();
    test::await(container->read(subscriptionRepositoryProvider)->add(stored));

    // The wiring is not kept here, so the tracker is told of the session directly, with an id the
    // repository does not hold; only p1 was added.
    tracker()->sessionChanged(QStringLiteral("gone"), std::nullopt, std::nullopt);
    tracker()->failoverGaveUp();
    // Nothing signals that a fetch did not happen, so the test gives a mistaken one some real time
    // to show itself.
    test::spinFor(50ms);
    // Not even the refreshing line may appear, so the lookup has to come before the announcement.
    EXPECT_TRUE(vpnLines().empty());
    EXPECT_TRUE(server.requests().isEmpty());
}

// ---- the connection summary

class ConnectionSummaryTest : public test::ProviderGraphTest {};

TEST_F(ConnectionSummaryTest, DefaultsBeforeAnyConnectionState) {
    test::Gate engineReady;
    // A closed gate keeps the engine provider pending, so no controller state can exist when the
    // summary is read.
    engineReady.close();
    std::shared_ptr<VpnEngine> given = engine;
    make({engineProvider.overrideWith([&engineReady, given](Ref) -> QCoro::Task<std::shared_ptr<VpnEngine>> {
        auto waiting = engineReady.pass();
        co_await waiting;
        co_return given;
    })});
    EXPECT_EQ(container->read(connectionSummaryProvider), ConnectionSummary{});
    // The graph goes away while the engine is still pending; opening the gate afterwards releases
    // what is suspended on it before the gate itself is destroyed.
    container->dispose();
    engineReady.open();
}

TEST_F(ConnectionSummaryTest, CarriesTheStateTheBlockAndTheFailure) {
    engine->setProxies(topology());
    engine->setLatency(QStringLiteral("Proxy"), 42);
    make();
    // A standing listener keeps the summary computed across the changes below, so the reads see
    // one live value.
    auto keep = container->listen(connectionSummaryProvider, [](const auto&, const auto&) {});
    auto controller = test::await(container->future(connectionControllerProvider));
    test::await(controller->connect(kRuleConfig, RoutingMode::rule));

    // Traced through the setup: the latency set for `Proxy` gives 42, `Proxy` is the target, and
    // its selection in `topology()` gives node-a. Comparing the whole struct also requires the
    // fields not set here to keep their defaults.
    ConnectionSummary answering;
    answering.state = EngineState::connected;
    answering.exitLatencyMs = 42;
    answering.exitNode = QStringLiteral("node-a");
    answering.exitTarget = QStringLiteral("Proxy");
    ASSERT_TRUE(test::spinUntil([&] { return container->read(connectionSummaryProvider) == answering; }));

    container->notifier(trafficBlockedProvider)->set(true);
    auto tracker = container->read(sessionFailureTrackerProvider);
    // No wiring runs in this fixture, so the stored refusal is handed to the tracker by hand.
    tracker->sessionChanged(QStringLiteral("p1"), std::nullopt, QStringLiteral("sub_expired"));
    // Starting from a copy checks that the block and the failure are added without disturbing the
    // state and exit fields.
    ConnectionSummary held = answering;
    held.trafficHeld = true;
    held.failure = kExpired;
    EXPECT_TRUE(test::spinUntil([&] { return container->read(connectionSummaryProvider) == held; }));

    // The exit stops answering: silent only now, not while unknown.
    engine->setLatency(QStringLiteral("Proxy"), std::nullopt);
    controller->exitSwitched();
    // Real time passes but the test clock stands still, so the exit has not yet been without an
    // answer long enough to be called silent.
    test::spinFor(10ms);
    EXPECT_FALSE(container->read(connectionSummaryProvider).exitSilent);
    // Moves the test clock past the wait at once, sparing the test 21 real seconds.
    clock->advance(21s);
    EXPECT_TRUE(test::spinUntil([&] { return container->read(connectionSummaryProvider).exitSilent; }));
    // The earlier 42 must not linger beside the silent flag.
    EXPECT_EQ(container->read(connectionSummaryProvider).exitLatencyMs, std::nullopt);
}

} // namespace
} // namespace tarvel
