/*
 * Drives a ConnectionController against a scripted engine, a fake clock and a scripted exit
 * decider, then compares what the controller hands out with exact expectations. The fixture builds
 * the controller on demand and records its snapshots, exit verdicts and session notes in vectors
 * that live as long as the fixture. A typical test scripts the engine, builds the controller,
 * connects, drains the event loop, moves the clock and reads the recordings along with the
 * engine's call log. Time passes for the probes just when a test advances the clock, while
 * configuration text is read on a real worker thread. Scripting that shapes the connect itself has
 * to come before the connect.
 */
#include "base/clock.h"
#include "base/yaml_json.h"
#include "connection/connection_controller.h"
#include "connection/session_bytes.h"
#include "connection/session_note.h"
#include "engine_test_support/scripted_vpn_engine.h"
#include "test_support/async.h"
#include "test_support/worker_hold.h"
#include "vpn_engine/engine_error_code.h"
#include "vpn_engine/engine_exception.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <vector>

namespace tarvel {
// GoogleTest finds PrintTo by argument-dependent lookup, so these overloads have to sit in the
// namespace of the types they print. In the anonymous namespace below they would not be found for
// a vector of snapshots, and a failed comparison would be much harder to read.
inline void PrintTo(const ConnectionUiState& state, std::ostream* os) {
    *os << state.toString().toStdString();
}
inline void PrintTo(const SessionNote& note, std::ostream* os) {
    *os << note.toString().toStdString();
}
} // namespace tarvel

using namespace tarvel;
using namespace std::chrono_literals;
using test::ScriptedVpnEngine;

namespace {

// The single MATCH target is Proxy, so the exit target in rule mode can be told from the text
// alone. The DOMAIN-SUFFIX rule leads to DIRECT and gives no exit target. Group and node names
// have to agree with topology(), because the tests resolve Proxy to node-a through it.
const QString kRuleConfig = QStringLiteral(R"(proxies:
  - {name: node-a, type: ss, server: 192.0.2.1, port: 8388, cipher: aes-128-gcm, password: x}
  - {name: node-b, type: ss, server: 192.0.2.2, port: 8388, cipher: aes-128-gcm, password: x}
proxy-groups:
  - {name: Proxy, type: select, proxies: [node-a, node-b]}
rules:
  - DOMAIN-SUFFIX,example.com,DIRECT
  - MATCH,Proxy
)");

// Two MATCH targets: which one carries traffic depends on the live selections.
const QString kTwoMatchConfig = QStringLiteral(R"(proxies:
  - {name: node-a, type: ss, server: 192.0.2.1, port: 8388, cipher: aes-128-gcm, password: x}
proxy-groups:
  - {name: Auto, type: select, proxies: [pass-through, node-a]}
  - {name: Proxy, type: select, proxies: [node-a]}
rules:
  - MATCH,Auto
  - MATCH,Proxy
)");

// Both entries are of types that carry nothing through a proxy server, and there are no groups. A
// connect with this text has to fail with configNoProxy although the YAML itself is readable.
const QString kNoProxyConfig = QStringLiteral(R"(proxies:
  - {name: straight, type: direct}
  - {name: blocked, type: reject}
rules:
  - MATCH,straight
)");

ProxyGroup group(const QString& name, std::optional<QString> now, QStringList all,
                 ProxyGroupKind kind = ProxyGroupKind::selector) {
    // The aggregate takes the kind second, while this helper takes it last so that it can default
    // to selector. An empty now stands for a group without a current selection.
    return ProxyGroup{name, kind, std::move(now), std::move(all)};
}

/// GLOBAL lists Proxy; Proxy selects node-a.
ProxyTopology topology(const QString& globalNow = QStringLiteral("Proxy")) {
    // With the default argument the selections chain from GLOBAL to Proxy to node-a, so both
    // groups end in node-a. Passing DIRECT makes GLOBAL end in a pseudo exit instead, which is
    // what the steering test needs.
    ProxyTopology t;
    t.groups = {group(QStringLiteral("GLOBAL"), globalNow, {QStringLiteral("DIRECT"), QStringLiteral("Proxy")}),
                group(QStringLiteral("Proxy"), QStringLiteral("node-a"), {QStringLiteral("node-a"), QStringLiteral("node-b")})};
    // Groups have an entry here as well as the leaf nodes, under the same names as in the group
    // list. Keep both lists in step when adding a name.
    t.nodes = {{QStringLiteral("GLOBAL"), ProxyNode{QStringLiteral("Selector"), {}, {}}},
               {QStringLiteral("Proxy"), ProxyNode{QStringLiteral("Selector"), {}, {}}},
               {QStringLiteral("DIRECT"), ProxyNode{QStringLiteral("Direct"), {}, {}}},
               {QStringLiteral("node-a"), ProxyNode{QStringLiteral("Shadowsocks"), {}, {}}},
               {QStringLiteral("node-b"), ProxyNode{QStringLiteral("Shadowsocks"), {}, {}}}};
    return t;
}

/// Auto selects a pass-through node; Proxy selects node-a.
ProxyTopology passTopology() {
    ProxyTopology t;
    t.groups = {group(QStringLiteral("Auto"), QStringLiteral("pass-through"), {QStringLiteral("pass-through"), QStringLiteral("node-a")}),
                group(QStringLiteral("Proxy"), QStringLiteral("node-a"), {QStringLiteral("node-a")})};
    // The names match kTwoMatchConfig. Auto ends in an entry of type Pass and Proxy ends in
    // node-a, so of the two MATCH targets just Proxy has a usable exit.
    t.nodes = {{QStringLiteral("Auto"), ProxyNode{QStringLiteral("Selector"), {}, {}}},
               {QStringLiteral("Proxy"), ProxyNode{QStringLiteral("Selector"), {}, {}}},
               {QStringLiteral("pass-through"), ProxyNode{QStringLiteral("Pass"), {}, {}}},
               {QStringLiteral("node-a"), ProxyNode{QStringLiteral("Shadowsocks"), {}, {}}}};
    return t;
}

/// The scripted engine seen only as a `VpnEngine`: none of the capability interfaces.
class PlainEngine final : public VpnEngine {
public:
    // The inner engine is shared with the fixture, so a test goes on scripting it and counting its
    // calls while the controller sees nothing but this wrapper. Each override has to forward
    // unchanged, or the call log would no longer show what the controller asked for.
    explicit PlainEngine(std::shared_ptr<ScriptedVpnEngine> inner) : m_inner(std::move(inner)) {}
    QCoro::Task<void> connect(QString configuration) override { return m_inner->connect(std::move(configuration)); }
    QCoro::Task<void> disconnect() override { return m_inner->disconnect(); }
    [[nodiscard]] EngineStatus status() const override { return m_inner->status(); }
    [[nodiscard]] Stream<EngineStatus> statusStream() const override { return m_inner->statusStream(); }
    [[nodiscard]] Stream<Traffic> trafficStream() const override { return m_inner->trafficStream(); }
    [[nodiscard]] Stream<CoreLogEvent> logStream(CoreLogLevel level) override { return m_inner->logStream(level); }
    QCoro::Task<void> selectNode(QString group, QString node) override {
        return m_inner->selectNode(std::move(group), std::move(node));
    }
    QCoro::Task<std::optional<ConnectionsSnapshot>> connections() override { return m_inner->connections(); }
    QCoro::Task<void> setRoutingMode(RoutingMode mode, bool closeConnections) override {
        return m_inner->setRoutingMode(mode, closeConnections);
    }
    QCoro::Task<std::optional<ProxyTopology>> proxies() override { return m_inner->proxies(); }
    QCoro::Task<std::optional<std::int64_t>> testLatency(QString node) override {
        return m_inner->testLatency(std::move(node));
    }
    QCoro::Task<std::optional<DelayMap>> testGroupLatency(QString group) override {
        return m_inner->testGroupLatency(std::move(group));
    }
    QCoro::Task<void> dispose() override { return m_inner->dispose(); }

private:
    std::shared_ptr<ScriptedVpnEngine> m_inner;
};

// A free coroutine with by-value parameters: target, flags and clock are copied into its frame, so
// the answer is fixed at the time of the call even if the test changes the fixture's flags while
// it sleeps. The asked vector is reached by pointer and has to outlive the call.
QCoro::Task<bool> answerDecision(std::vector<QString>* asked, QString target, bool answer, bool fail,
                                 std::shared_ptr<Clock> clock, Duration delay) {
    // Recorded before any wait or failure, so the size of the list counts how often the decider
    // was started, not how often it answered.
    asked->push_back(target);
    // Without a delay the clock is left alone, and the decision completes without the test having
    // to advance time. With a delay of 5 s it stays pending until the fake clock has moved that
    // far.
    if (delay > Duration::zero()) {
        auto wait = clock->sleep(delay);
        co_await wait;
    }
    if (fail) {
        throw std::runtime_error("pinned exit unreadable");
    }
    co_return answer;
}

/// Lets queued stream deliveries (and what they queue in turn) run.
void settle() {
    // The number of rounds is fixed so that a test cannot hang on events that keep queueing new
    // ones. The fake clock does not move here, so pauses and periodic probes stay asleep until a
    // test advances it.
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
    }
}

// An exception_ptr can be inspected just by rethrowing it. The pointer must not be null, since
// std::rethrow_exception requires a stored exception. Another kind of exception gives a text that
// matches no engine code, so the comparison fails with a readable message.
QString engineCode(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const EngineException& e) {
        return e.code();
    } catch (...) {
        return QStringLiteral("(not an engine failure)");
    }
}

class ConnectionControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine->setProxies(topology());
        // The two delays differ on purpose for the assertions: a latency of 42 shows that Proxy
        // was measured and 55 that GLOBAL was.
        engine->setLatency(QStringLiteral("Proxy"), 42);
        engine->setLatency(QStringLiteral("GLOBAL"), 55);
    }

    void TearDown() override {
        // Tests that destroy the controller themselves leave the pointer null. Some others have
        // disposed it already, so a second dispose has to complete as well. It runs here, while
        // the vectors the callbacks write to still exist.
        if (controller) {
            test::await(controller->dispose());
        }
    }

    // Can be called again within one test: the new controller and subscriptions replace the old
    // ones, but the recorded vectors keep their content, so clear them first if a test compares
    // whole lists. Settings such as withDecider must be in place before the call.
    void make(std::optional<SessionNote> saved = std::nullopt, ConnectionController::Timings timings = {},
              std::shared_ptr<VpnEngine> given = nullptr) {
        // Stays empty when withDecider is false, which is how the controller is told that there is
        // no decider.
        ConnectionController::DecideExit decide;
        if (withDecider) {
            // Reads the fixture's flags when the controller asks, not when it is built, so a test
            // can change the answer, failure or delay between two connects.
            decide = [this](QString target) {
                return answerDecision(&decided, std::move(target), decideAnswer, decideFails, clock, decideDelay);
            };
        }
        controller = std::make_unique<ConnectionController>(
            given ? given : engine, decide, [this](std::optional<SessionNote> note) { notes.push_back(std::move(note)); },
            std::move(saved), clock, timings);
        // Listening starts once the controller exists, and the first recorded entry is the first
        // change. The initial snapshot has to be read through current().
        stateSubscription = controller->stream().listen([this](const ConnectionUiState& s) { published.push_back(s); });
        verdictSubscription = controller->exitVerdicts().listen([this](bool v) { verdicts.push_back(v); });
    }

    // Returns after the connect has finished and the queued work has run, so with an answering
    // exit the probe and the decider are done too. Tests that have to look at the state in between
    // call the controller directly and leave out the settling.
    void connect(const QString& configuration = kRuleConfig, RoutingMode mode = RoutingMode::rule) {
        test::await(controller->connect(configuration, mode));
        settle();
    }

    /// The snapshot of a connected session in the test's first second, with no exit details.
    ConnectionUiState connectedState(RoutingModeApplyStatus routing = RoutingModeApplyStatus::idle) const {
        ConnectionUiState s;
        s.state = EngineState::connected;
        s.routingStatus = routing;
        // Holds while the clock has not been advanced since the fixture was built. After an
        // advance, a new session starts later than start and this snapshot no longer matches.
        s.sessionStart = start;
        return s;
    }

    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    // Taken from the clock member, which therefore has to be declared before it: members are
    // initialised in declaration order.
    Timestamp start = clock->now();
    std::shared_ptr<ScriptedVpnEngine> engine = std::make_shared<ScriptedVpnEngine>();
    bool withDecider = true;
    bool decideAnswer = false;
    bool decideFails = false;
    Duration decideDelay = Duration::zero();
    std::vector<QString> decided;
    std::vector<std::optional<SessionNote>> notes;
    // Declared after the vectors for decisions and notes, which its callbacks fill, and before the
    // subscriptions. Destruction runs in reverse, so the subscriptions go first, then the
    // controller, and the vectors for decisions and notes outlive it.
    std::unique_ptr<ConnectionController> controller;
    std::vector<ConnectionUiState> published;
    std::vector<bool> verdicts;
    Subscription stateSubscription;
    Subscription verdictSubscription;
};

// --- pure helpers

TEST(SessionTrafficFold, FoldsFramesIntoSessionCounters) {
    struct Case {
        const char* name;
        Traffic frame;
        SessionBytes before;
        SessionBytes after;
    };
    // A frame is up rate, down rate, up total, down total; the counters are up, down, up base,
    // down base. With totals, a counter is the total minus its base: 1300 - 1000 = 300 and 2500 -
    // 2000 = 500. An up total of 100 below its base of 1000 makes 100 the new base and restarts
    // that counter at 0, while down still gives 2600 - 2000 = 600.
    const std::vector<Case> cases = {
        {"first frame with totals sets the bases", {5, 6, 1000, 2000}, {}, {0, 0, 1000, 2000}},
        {"totals count from the bases", {5, 6, 1300, 2500}, {0, 0, 1000, 2000}, {300, 500, 1000, 2000}},
        {"a total below its base re-bases that direction only", {5, 6, 100, 2600}, {300, 500, 1000, 2000},
         {0, 600, 100, 2000}},
        {"a total equal to its base counts zero", {5, 6, 1000, 2000}, {7, 8, 1000, 2000}, {0, 0, 1000, 2000}},
        {"a frame without totals adds its rates", {10, 20, std::nullopt, std::nullopt}, {300, 500, 1000, 2000},
         {310, 520, 1000, 2000}},
        {"one total missing counts as none", {10, 20, 5000, std::nullopt}, {1, 2, std::nullopt, std::nullopt},
         {11, 22, std::nullopt, std::nullopt}},
    };
    // The fold replaces the counters when totals are present, so 7 and 8 become 0 when the totals
    // equal the bases. Without both totals it adds the rates instead: 300 + 10 = 310. A lone total
    // of 5000 is ignored and sets no base.
    for (const auto& c : cases) {
        EXPECT_EQ(foldSessionTraffic(c.frame, c.before), c.after) << c.name;
    }
}

TEST(SessionStart, SavedStartOnlyForAnAdoptedSessionNotInTheFuture) {
    const auto now = Timestamp::fromSeconds(1'700'000'000);
    const auto past = now.plusMillis(-60'000);
    const auto future = now.plusMillis(60'000);
    // The last argument tells whether the session comes from a connect that was asked for. If so,
    // a saved start is ignored even when it lies in the past. A saved start equal to now still
    // counts; one 60 s ahead is replaced by now.
    EXPECT_EQ(sessionStartFor(now, past, false), past);
    EXPECT_EQ(sessionStartFor(now, now, false), now);
    EXPECT_EQ(sessionStartFor(now, future, false), now);
    EXPECT_EQ(sessionStartFor(now, past, true), now);
    EXPECT_EQ(sessionStartFor(now, std::nullopt, false), now);
}

TEST(SessionNoteText, PrintsAbsentBasesAsNull) {
    // The last three digits of the millisecond value have to appear as the fraction .123, so the
    // text keeps full millisecond precision. Each base is left out once, to show that the two are
    // printed independently.
    const auto start = Timestamp::fromMillis(1'781'505'208'123);
    EXPECT_EQ((SessionNote{start, 10, std::nullopt}).toString(),
              QStringLiteral("SessionNote(2026-06-15T06:33:28.123Z, up:10, down:null)"));
    EXPECT_EQ((SessionNote{start, std::nullopt, 7}).toString(),
              QStringLiteral("SessionNote(2026-06-15T06:33:28.123Z, up:null, down:7)"));
}

// --- connect

TEST_F(ConnectionControllerTest, RuleModeConnectPublishesEachStepInOrder) {
    make();
    EXPECT_EQ(controller->current(), ConnectionUiState{});
    connect();

    // The expected snapshots are built by copying the one before and changing what that step adds.
    // The controller publishes applying while the engine is still at rest, then follows the engine
    // to connecting and connected, turns idle once the mode is applied, and after that adds the
    // target, the node and finally the answer with its delay.
    ConnectionUiState applying;
    applying.routingStatus = RoutingModeApplyStatus::applying;
    ConnectionUiState connecting = applying;
    connecting.state = EngineState::connecting;
    auto connected = connectedState(RoutingModeApplyStatus::applying);
    auto idle = connectedState();
    auto probing = idle;
    probing.exitTarget = QStringLiteral("Proxy");
    auto resolved = probing;
    resolved.exitNode = QStringLiteral("node-a");
    auto answered = resolved;
    answered.exitAnswers = true;
    answered.latencyMs = 42;

    EXPECT_EQ(published, (std::vector<ConnectionUiState>{applying, connecting, connected, idle, probing, resolved, answered}));
    EXPECT_EQ(controller->current(), answered);
    EXPECT_EQ(verdicts, std::vector<bool>{true});
    // A single note is written, with the start but without bases, because no traffic frame has
    // arrived that could set them.
    EXPECT_EQ(notes, (std::vector<std::optional<SessionNote>>{SessionNote{start, std::nullopt, std::nullopt}}));
    ASSERT_EQ(engine->callsOf(QStringLiteral("setRoutingMode")).size(), 1u);
    // The second argument is false: a connect applies the mode without closing connections. A mode
    // change on a running session passes true, as the test on changes in series shows.
    EXPECT_EQ(engine->callsOf(QStringLiteral("setRoutingMode"))[0].arguments,
              (QStringList{QStringLiteral("rule"), QStringLiteral("false")}));
    // The decider ran for the exit target and kept it, so nothing more was measured.
    EXPECT_EQ(decided, std::vector<QString>{QStringLiteral("Proxy")});
    EXPECT_EQ(engine->callCount(QStringLiteral("testLatency")), 1);
}

TEST_F(ConnectionControllerTest, ExitDeciderThatSwitchesStartsAFreshMeasurement) {
    // An answer of true means that the decider moved the exit, so what was just measured no longer
    // describes it and a second measurement has to follow.
    decideAnswer = true;
    make();
    connect();

    EXPECT_EQ(decided, std::vector<QString>{QStringLiteral("Proxy")});
    ASSERT_GE(published.size(), 4u);
    // The tail holds the snapshot with the target alone twice in a row, so equal snapshots are not
    // merged and have to be expected individually. Node and delay of the first measurement are
    // gone before the second one fills them again. The decider is not asked a second time, which
    // keeps a switch from leading to an endless round of switches.
    std::vector<ConnectionUiState> tail(published.end() - 4, published.end());
    auto cleared = connectedState();
    cleared.exitTarget = QStringLiteral("Proxy");
    auto resolved = cleared;
    resolved.exitNode = QStringLiteral("node-a");
    auto answered = resolved;
    answered.exitAnswers = true;
    answered.latencyMs = 42;
    EXPECT_EQ(tail, (std::vector<ConnectionUiState>{cleared, cleared, resolved, answered}));
    EXPECT_EQ(verdicts, (std::vector<bool>{true, true}));
    EXPECT_EQ(engine->callCount(QStringLiteral("testLatency")), 2);
}

TEST_F(ConnectionControllerTest, ExitDeciderFailuresAndLateAnswersChangeNothing) {
    // A failing decider is ignored.
    decideFails = true;
    make();
    connect();
    EXPECT_EQ(decided.size(), 1u);
    EXPECT_EQ(controller->current().exitAnswers, std::optional<bool>(true));
    EXPECT_EQ(engine->callCount(QStringLiteral("testLatency")), 1);

    // A switch answered after a newer routing start belongs to a finished one.
    decideFails = false;
    decideAnswer = true;
    // The answer now arrives 5 s after the connect, which leaves time to apply a mode again in
    // between.
    decideDelay = 5s;
    test::await(controller->disconnect());
    connect();
    EXPECT_EQ(decided.size(), 2u);
    // Applying the same mode again is enough to count as a newer routing start, so the pending
    // decision no longer applies to it.
    EXPECT_TRUE(test::await(controller->setRoutingMode(RoutingMode::rule)));
    settle();
    // Counted after settling, so the measurement started by the repeated application is already
    // included. Advancing by 6 s passes the decider's 5 s, and its answer of true must not add
    // another test.
    const auto latencyCalls = engine->callCount(QStringLiteral("testLatency"));
    clock->advance(6s);
    EXPECT_EQ(engine->callCount(QStringLiteral("testLatency")), latencyCalls);
    EXPECT_EQ(controller->current().exitAnswers, std::optional<bool>(true));

    // Without a decider a connect still measures the exit.
    test::await(controller->disconnect());
    test::await(controller->dispose());
    withDecider = false;
    make();
    connect();
    EXPECT_EQ(controller->current().exitAnswers, std::optional<bool>(true));
}

TEST_F(ConnectionControllerTest, ConfigurationWithoutProxyFailsBeforeAnythingChanges) {
    make();
    try {
        test::await(controller->connect(kNoProxyConfig, RoutingMode::rule));
        FAIL() << "connect succeeded";
    } catch (const EngineException& e) {
        EXPECT_EQ(e.code(), QString(EngineErrorCode::configNoProxy));
        // There is no HTTP status because the failure comes from the controller's own check of the
        // text. The engine was not asked, as its connect count of 0 confirms.
        EXPECT_EQ(e.httpStatus(), std::nullopt);
    }
    settle();
    EXPECT_TRUE(published.empty());
    EXPECT_EQ(controller->current(), ConnectionUiState{});
    EXPECT_EQ(engine->callCount(QStringLiteral("connect")), 0);
}

TEST_F(ConnectionControllerTest, ConnectReadsTheTextOnceAndAnUnreadableOneHasNoProxy) {
    make();
    // The counter runs on across the whole process, so the test compares the difference and not
    // the value.
    const auto before = yamlParseCount();
    connect();
    EXPECT_EQ(yamlParseCount() - before, 1u) << "the check and the exit targets share one read";
    EXPECT_EQ(controller->current().exitTarget, std::optional<QString>(QStringLiteral("Proxy")));
    test::await(controller->disconnect());

    // Read on a worker, an unreadable text still fails the connect here, before anything changes.
    published.clear();
    try {
        test::await(controller->connect(QStringLiteral("proxies: [unclosed"), RoutingMode::rule));
        FAIL() << "connect succeeded";
    } catch (const EngineException& e) {
        EXPECT_EQ(e.code(), QString(EngineErrorCode::configNoProxy));
    }
    settle();
    EXPECT_TRUE(published.empty());
    // The one call is from the successful connect at the top of the test; the unreadable text did
    // not reach the engine.
    EXPECT_EQ(engine->callCount(QStringLiteral("connect")), 1);
}

TEST_F(ConnectionControllerTest, DisconnectOrDisposeWhileTheTextIsReadDropsTheConnect) {
    for (const bool dispose : {false, true}) {
        SCOPED_TRACE(dispose ? "dispose" : "disconnect");
        // A new engine for each pass starts the call counts at zero. The old controller is
        // replaced by make(), so it holds on to the old engine no longer than that.
        engine = std::make_shared<ScriptedVpnEngine>();
        published.clear();
        make();
        // Must be taken before the connect, so that the reading of the text cannot start, and
        // released before the connect is awaited, which would otherwise not finish.
        test::WorkerPoolHold hold;
        auto connecting = controller->connect(kRuleConfig, RoutingMode::rule);
        settle();
        EXPECT_TRUE(published.empty()) << "nothing is published before the text is read";
        if (dispose) {
            test::await(controller->dispose());
        } else {
            test::await(controller->disconnect());
        }
        settle();
        // Taken after the disconnect or dispose has settled, because these may publish something
        // of their own. What counts is that the late end of the read adds nothing to it.
        const auto count = published.size();
        hold.release();
        // The dropped connect completes normally. An exception here would fail the test, so
        // callers do not see their own disconnect as a connect failure.
        test::await(std::move(connecting));
        settle();
        EXPECT_EQ(published.size(), count);
        EXPECT_EQ(engine->callCount(QStringLiteral("connect")), 0);
        EXPECT_EQ(controller->current().routingStatus, RoutingModeApplyStatus::idle);
    }
}

TEST_F(ConnectionControllerTest, FailingEngineConnectResetsRoutingAndPropagates) {
    make();
    engine->failNext(QStringLiteral("connect"), EngineException(QString(EngineErrorCode::tunPrivilegeDenied)));
    try {
        test::await(controller->connect(kRuleConfig, RoutingMode::rule));
        FAIL() << "connect succeeded";
    } catch (const EngineException& e) {
        EXPECT_EQ(e.code(), QString(EngineErrorCode::tunPrivilegeDenied));
    }
    settle();
    const auto& now = controller->current();
    // The error state and code stay visible after the exception has gone to the caller, while the
    // routing status falls back from applying to idle, since no mode will be applied any more.
    EXPECT_EQ(now.state, EngineState::error);
    EXPECT_EQ(now.errorCode, std::optional<QString>(QString(EngineErrorCode::tunPrivilegeDenied)));
    EXPECT_EQ(now.routingStatus, RoutingModeApplyStatus::idle);
    EXPECT_EQ(engine->callCount(QStringLiteral("setRoutingMode")), 0);
    EXPECT_TRUE(decided.empty());
}

TEST_F(ConnectionControllerTest, DisconnectDuringEngineConnectStopsCaptureAndApply) {
    make();
    engine->holdConnect();
    auto connecting = controller->connect(kRuleConfig, RoutingMode::rule);
    // The text is read on a worker first.
    ASSERT_TRUE(test::spinUntil([&] { return engine->callCount(QStringLiteral("connect")) == 1; }));
    settle();
    EXPECT_EQ(controller->current().state, EngineState::connecting);
    EXPECT_EQ(controller->current().routingStatus, RoutingModeApplyStatus::applying);

    // The disconnect arrives while the engine's connect is still pending, so the routing status
    // must be reset right here and not when that connect ends. After the release the continuation
    // has to notice that it is outdated and leave out the mode, the topology and the probe.
    test::await(controller->disconnect());
    EXPECT_EQ(controller->current().routingStatus, RoutingModeApplyStatus::idle);
    engine->releaseConnect();
    test::await(std::move(connecting));
    settle();

    EXPECT_EQ(controller->current().routingStatus, RoutingModeApplyStatus::idle);
    EXPECT_EQ(engine->callCount(QStringLiteral("setRoutingMode")), 0);
    EXPECT_EQ(engine->callCount(QStringLiteral("proxies")), 0);
    EXPECT_EQ(engine->callCount(QStringLiteral("testLatency")), 0);
    EXPECT_TRUE(decided.empty());
    // Nothing captured: a re-probe finds no target either.
    clock->advance(301s);
    EXPECT_EQ(engine->callCount(QStringLiteral("testLatency")), 0);
}

TEST_F(ConnectionControllerTest, ConnectRightAfterDisconnectOrFailureIsNotOvertakenByTheOldStatus) {
    make();
    engine->failNext(QStringLiteral("connect"), EngineException(QString(EngineErrorCode::dnsCaptureFailed)));
    // Nothing is settled between the steps on purpose: the failed attempt's status may still be
    // queued when the next connect begins. If it were handled as news about the new attempt, it
    // would reset the routing that this attempt is applying.
    EXPECT_THROW(test::await(controller->connect(kRuleConfig, RoutingMode::rule)), EngineException);
    test::await(controller->connect(kRuleConfig, RoutingMode::rule));
    EXPECT_EQ(controller->current().routingStatus, RoutingModeApplyStatus::idle);
    EXPECT_EQ(controller->current().exitTarget, std::optional<QString>(QStringLiteral("Proxy")));

    test::await(controller->disconnect());
    test::await(controller->connect(kRuleConfig, RoutingMode::global));
    // Read straight after the await, so the connect itself has to bring the snapshot up to date
    // before it completes. The count of two mode calls belongs to the two connects that succeeded;
    // the failed one applied none.
    const auto now = controller->current();
    EXPECT_EQ(now.state, EngineState::connected);
    EXPECT_EQ(now.routingStatus, RoutingModeApplyStatus::idle);
    EXPECT_EQ(now.exitTarget, std::optional<QString>(QStringLiteral("GLOBAL")));
    EXPECT_EQ(engine->callCount(QStringLiteral("setRoutingMode")), 2);
}

// --- routing

TEST_F(ConnectionControllerTest, RoutingChangesRunInSeriesAndOnlyTheLatestPublishesItsOutcome) {
    make();
    connect();
    published.clear();
    engine->hold(QStringLiteral("setRoutingMode"));
    // The tasks begin to run without being awaited, and all three are outstanding at once. The
    // expected count of 2 is the connect's own call plus the first change, which is held in the
    // engine.
    auto first = controller->setRoutingMode(RoutingMode::global);
    auto second = controller->setRoutingMode(RoutingMode::direct);
    auto third = controller->setRoutingMode(RoutingMode::direct);
    settle();
    // Only the first reached the core; the others wait for their turn.
    EXPECT_EQ(engine->callCount(QStringLiteral("setRoutingMode")), 2);
    EXPECT_EQ(engine->waiting(QStringLiteral("setRoutingMode")), 1);

    engine->release(QStringLiteral("setRoutingMode"));
    // The result tells a caller whether its change was still the latest one. The first did reach
    // the core but was superseded meanwhile, so it gives false just like the second, which was
    // skipped. The third gives true although it asks for the same mode as the second, because the
    // order of calls decides and not the mode.
    EXPECT_FALSE(test::await(std::move(first)));
    EXPECT_FALSE(test::await(std::move(second)));
    EXPECT_TRUE(test::await(std::move(third)));
    settle();

    // The second was superseded before its turn came, so the core heard only the first and third.
    const auto calls = engine->callsOf(QStringLiteral("setRoutingMode"));
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1].arguments, (QStringList{QStringLiteral("global"), QStringLiteral("true")}));
    EXPECT_EQ(calls[2].arguments, (QStringList{QStringLiteral("direct"), QStringLiteral("true")}));

    std::vector<RoutingModeApplyStatus> statuses;
    for (const auto& s : published) {
        statuses.push_back(s.routingStatus);
    }
    // Each of the three calls publishes applying as it is made, before its turn comes. Idle
    // appears after them and not in between, so the end of the first change cannot make the
    // routing look finished while later ones wait.
    EXPECT_EQ(statuses, (std::vector<RoutingModeApplyStatus>{RoutingModeApplyStatus::applying, RoutingModeApplyStatus::applying,
                                                             RoutingModeApplyStatus::applying, RoutingModeApplyStatus::idle,
                                                             RoutingModeApplyStatus::idle}));
    EXPECT_EQ(controller->current().exitNode, std::optional<QString>(QStringLiteral("DIRECT")));
}

TEST_F(ConnectionControllerTest, FailedRoutingChangePublishesFailedAndRethrows) {
    make();
    connect();
    engine->failNext(QStringLiteral("setRoutingMode"), EngineException(QString(EngineErrorCode::configInvalid), 400));
    try {
        test::await(controller->setRoutingMode(RoutingMode::global));
        FAIL() << "setRoutingMode succeeded";
    } catch (const EngineException& e) {
        EXPECT_EQ(e.code(), QString(EngineErrorCode::configInvalid));
    }
    const auto failed = controller->current();
    EXPECT_EQ(failed.routingStatus, RoutingModeApplyStatus::failed);
    EXPECT_EQ(engineCode(failed.routingError), QString(EngineErrorCode::configInvalid));
    // The core's mode is uncertain after a failure, so the earlier exit is withdrawn along with it
    // and not shown as still valid.
    EXPECT_EQ(failed.exitTarget, std::nullopt);
    EXPECT_EQ(failed.exitNode, std::nullopt);

    // The queue goes on after a failure, and a success clears the error.
    EXPECT_TRUE(test::await(controller->setRoutingMode(RoutingMode::rule)));
    EXPECT_EQ(controller->current().routingStatus, RoutingModeApplyStatus::idle);
    EXPECT_FALSE(controller->current().routingError);
}

TEST_F(ConnectionControllerTest, SupersededFailureIsNotPublished) {
    make();
    connect();
    // Holding and failing are combined: the first call waits in the engine, the second change is
    // queued behind it, and the release then makes the first one fail when it is already
    // superseded.
    engine->hold(QStringLiteral("setRoutingMode"));
    engine->failNext(QStringLiteral("setRoutingMode"), EngineException(QString(EngineErrorCode::controllerUnreachable)));
    auto first = controller->setRoutingMode(RoutingMode::global);
    auto second = controller->setRoutingMode(RoutingMode::rule);
    engine->release(QStringLiteral("setRoutingMode"));
    // The superseded change gives false and does not throw, in contrast to a failure of the latest
    // change, which is rethrown. The list of snapshots is not cleared in this test, so the check
    // below covers the whole session.
    EXPECT_FALSE(test::await(std::move(first)));
    EXPECT_TRUE(test::await(std::move(second)));
    settle();
    for (const auto& s : published) {
        EXPECT_NE(s.routingStatus, RoutingModeApplyStatus::failed) << s.toString().toStdString();
    }
}

TEST_F(ConnectionControllerTest, ConnectSwallowsAFailedModeApplication) {
    make();
    engine->failNext(QStringLiteral("setRoutingMode"), EngineException(QString(EngineErrorCode::configInvalid), 400));
    // The same failure that setRoutingMode rethrows to its caller must not escape from here, as
    // the tunnel itself is up. It shows in the snapshot alone, with the state still connected, and
    // neither probe nor decider runs on a mode that was not applied.
    connect();
    const auto now = controller->current();
    EXPECT_EQ(now.state, EngineState::connected);
    EXPECT_EQ(now.routingStatus, RoutingModeApplyStatus::failed);
    EXPECT_EQ(engineCode(now.routingError), QString(EngineErrorCode::configInvalid));
    EXPECT_EQ(engine->callCount(QStringLiteral("testLatency")), 0);
    EXPECT_TRUE(decided.empty());
}

TEST_F(ConnectionControllerTest, DirectModeShowsDirectAndProbesNothing) {
    make();
    connect(kRuleConfig, RoutingMode::direct);
    auto expected = connectedState();
    // The node is shown without a target, because there is no group to measure. The 601 s below
    // pass two ticks of the default reprobe interval, at 300 s and 600 s, and both have to find
    // nothing to do.
    expected.exitNode = QStringLiteral("DIRECT");
    EXPECT_EQ(controller->current(), expected);
    clock->advance(601s);
    EXPECT_EQ(engine->callCount(QStringLiteral("testLatency")), 0);
    EXPECT_TRUE(verdicts.empty());
    EXPECT_TRUE(decided.empty());
}

TEST_F(ConnectionControllerTest, GlobalModeSteersGlobalOffAPseudoExit) {
    // GLOBAL selects DIRECT, so global mode would send traffic past the proxy. The controller
    // picks Proxy, the other member of GLOBAL, before it measures. The target stays GLOBAL, and
    // the delay of 55 shows that the group itself was tested.
    engine->setProxies(topology(QStringLiteral("DIRECT")));
    make();
    connect(kRuleConfig, RoutingMode::global);

    const auto selects = engine->callsOf(QStringLiteral("selectNode"));
    ASSERT_EQ(selects.size(), 1u);
    EXPECT_EQ(selects[0].arguments, (QStringList{QStringLiteral("GLOBAL"), QStringLiteral("Proxy")}));
    const auto now = controller->current();
    EXPECT_EQ(now.exitTarget, std::optional<QString>(QStringLiteral("GLOBAL")));
    EXPECT_EQ(now.exitNode, std::optional<QString>(QStringLiteral("node-a")));
    EXPECT_EQ(now.exitAnswers, std::optional<bool>(true));
    EXPECT_EQ(now.latencyMs, std::optional<std::int64_t>(55));
    EXPECT_EQ(engine->callsOf(QStringLiteral("testLatency"))[0].arguments, QStringList{QStringLiteral("GLOBAL")});
    EXPECT_EQ(decided, std::vector<QString>{QStringLiteral("GLOBAL")});
}

TEST_F(ConnectionControllerTest, GlobalModeOnARealExitTakesTheNodeFromTheSteer) {
    make();
    connect(kRuleConfig, RoutingMode::global);
    EXPECT_EQ(engine->callCount(QStringLiteral("selectNode")), 0);
    // The steer already resolved the node, so the probe does not read the topology again.
    EXPECT_EQ(engine->callCount(QStringLiteral("proxies")), 1);
    const auto now = controller->current();
    EXPECT_EQ(now.exitNode, std::optional<QString>(QStringLiteral("node-a")));
    EXPECT_EQ(now.exitTarget, std::optional<QString>(QStringLiteral("GLOBAL")));
}

TEST_F(ConnectionControllerTest, MatchTargetEndingInPassIsSkippedAndTheDeciderDoesNotRun) {
    engine->setProxies(passTopology());
    make();
    // The live topology is still being read when the decider would run.
    engine->hold(QStringLiteral("proxies"));
    // With two MATCH targets the text alone does not tell which one carries traffic, so no target
    // is published while the topology is held back. The decider has no target to be asked about at
    // that point and is left out for this connect, even once the target is known.
    connect(kTwoMatchConfig);
    EXPECT_EQ(controller->current().exitTarget, std::nullopt);
    engine->release(QStringLiteral("proxies"));
    settle();

    const auto now = controller->current();
    // Auto comes first but ends in the Pass entry, so matching goes on to the next MATCH rule and
    // Proxy becomes the target.
    EXPECT_EQ(now.exitTarget, std::optional<QString>(QStringLiteral("Proxy")));
    EXPECT_EQ(now.exitNode, std::optional<QString>(QStringLiteral("node-a")));
    EXPECT_EQ(now.exitAnswers, std::optional<bool>(true));
    EXPECT_EQ(engine->callsOf(QStringLiteral("testLatency"))[0].arguments, QStringList{QStringLiteral("Proxy")});
    EXPECT_TRUE(decided.empty());
}

// A topology read that fails (the engine answers none) tells nothing about the live dispatch
// target: the probe stays on the group that carries traffic instead of moving to the first
// MATCH target.
TEST_F(ConnectionControllerTest, AFailedTopologyReadLeavesTheExitOfSeveralMatchTargetsInPlace) {
    engine->setProxies(passTopology());
    make();
    connect(kTwoMatchConfig);
    ASSERT_EQ(controller->current().exitTarget, std::optional<QString>(QStringLiteral("Proxy")));
    // Drops the calls made by the connect, so the single test found below is the one that
    // exitSwitched() started.
    engine->clearCalls();

    engine->setProxies(std::nullopt);
    controller->exitSwitched();
    settle();

    const auto now = controller->current();
    EXPECT_EQ(now.exitTarget, std::optional<QString>(QStringLiteral("Proxy")));
    EXPECT_EQ(now.exitAnswers, std::optional<bool>(true));
    EXPECT_EQ(now.latencyMs, std::optional<std::int64_t>(42));
    const auto tests = engine->callsOf(QStringLiteral("testLatency"));
    ASSERT_EQ(tests.size(), 1u);
    EXPECT_EQ(tests[0].arguments, QStringList{QStringLiteral("Proxy")});
}

TEST_F(ConnectionControllerTest, ProbeStopsWhenTheLiveDispatchTargetEndsInPass) {
    // One MATCH target named first in the configuration, but its selection ends in PASS at run time.
    engine->setProxies(passTopology());
    make();
    connect(QStringLiteral("proxies:\n  - {name: node-a, type: ss}\nrules:\n  - MATCH,Auto\n"));
    // The text names Auto as the target, but the live topology overrules it. There is no further
    // MATCH rule to fall back on, so target, node and answer are all empty and no delay test is
    // sent.
    const auto now = controller->current();
    EXPECT_EQ(now.exitTarget, std::nullopt);
    EXPECT_EQ(now.exitNode, std::nullopt);
    EXPECT_EQ(now.exitAnswers, std::nullopt);
    EXPECT_EQ(engine->callCount(QStringLiteral("testLatency")), 0);
}

// --- probing

TEST_F(ConnectionControllerTest, SilentExitIsReportedOnceAfterTheWindowAndRetriedAtTheReprobe) {
    engine->setLatency(QStringLiteral("Proxy"), std::nullopt);
    make();
    connect();
    EXPECT_EQ(engine->callCount(QStringLiteral("testLatency")), 1);

    // At 19 s seven tests have gone unanswered, from 0 s to 18 s in steps of 3 s. The 20 s window
    // is still open, so silence is not yet reported as a verdict.
    clock->advance(19s);
    EXPECT_EQ(controller->current().exitAnswers, std::nullopt);
    EXPECT_TRUE(verdicts.empty());

    // Tests at 0, 3, ..., 21 s; the one at 21 s is past the window.
    clock->advance(3s);
    settle();
    EXPECT_EQ(controller->current().exitAnswers, std::optional<bool>(false));
    EXPECT_EQ(controller->current().latencyMs, std::nullopt);
    EXPECT_EQ(verdicts, std::vector<bool>{false});
    EXPECT_EQ(engine->callCount(QStringLiteral("testLatency")), 8);

    // The clock now stands at 222 s. The loop ended with its verdict, so neither tests nor further
    // verdicts come before the reprobe.
    clock->advance(200s);
    EXPECT_EQ(engine->callCount(QStringLiteral("testLatency")), 8);
    EXPECT_EQ(verdicts.size(), 1u);

    engine->setLatency(QStringLiteral("Proxy"), 77);
    // 19 + 3 + 200 + 78 = 300, so this lands exactly on the default reprobe tick. The exit answers
    // its ninth test and the verdict turns from false to true.
    clock->advance(78s);
    settle();
    EXPECT_EQ(engine->callCount(QStringLiteral("testLatency")), 9);
    EXPECT_EQ(controller->current().exitAnswers, std::optional<bool>(true));
    EXPECT_EQ(controller->current().latencyMs, std::optional<std::int64_t>(77));
    EXPECT_EQ(verdicts, (std::vector<bool>{false, true}));
}

TEST_F(ConnectionControllerTest, NoReprobeWhileAProbeLoopRuns) {
    engine->setLatency(QStringLiteral("Proxy"), std::nullopt);
    // The three durations are the window in which silence is tolerated, the pause between tests
    // and the reprobe interval. The interval is set to less than the window here, so ticks at 10 s
    // and 20 s fall into a running loop, which the defaults do not allow.
    make(std::nullopt, ConnectionController::Timings{20s, 3s, 10s});
    connect();
    clock->advance(11s);
    // Tests at 0, 3, 6 and 9 s only: the tick at 10 s found the loop running.
    EXPECT_EQ(engine->callCount(QStringLiteral("testLatency")), 4);
    clock->advance(11s);
    EXPECT_EQ(engine->callCount(QStringLiteral("testLatency")), 8);
    EXPECT_EQ(verdicts, std::vector<bool>{false});
    // The tick at 30 s starts a new loop.
    clock->advance(9s);
    EXPECT_EQ(engine->callCount(QStringLiteral("testLatency")), 9);
}

TEST_F(ConnectionControllerTest, ExitSwitchedRestartsASleepingProbeAtOnce) {
    engine->setLatency(QStringLiteral("Proxy"), std::nullopt);
    make();
    connect();
    // Tests ran at 0 s and 3 s, and the loop sleeps until 6 s. The switch has to give the third
    // test at once and not wait for that pause to end.
    clock->advance(4s);
    EXPECT_EQ(engine->callCount(QStringLiteral("testLatency")), 2);
    engine->setLatency(QStringLiteral("Proxy"), 30);
    controller->exitSwitched();
    settle();
    EXPECT_EQ(engine->callCount(QStringLiteral("testLatency")), 3);
    EXPECT_EQ(controller->current().latencyMs, std::optional<std::int64_t>(30));
    // The old loop, woken from its pause, stopped without another test.
    clock->advance(10s);
    EXPECT_EQ(engine->callCount(QStringLiteral("testLatency")), 3);
    EXPECT_EQ(verdicts, std::vector<bool>{true});
}

TEST_F(ConnectionControllerTest, FailingDelayTestsAndTopologyReadsCountAsNoAnswer) {
    // Both failures are permanent, so every test in the window fails. They count as silence: the
    // verdict is false, the node stays unknown without a topology, and the routing status is
    // untouched because the mode itself was applied.
    engine->failAlways(QStringLiteral("testLatency"), EngineException(QString(EngineErrorCode::controllerUnreachable)));
    engine->failAlways(QStringLiteral("proxies"), EngineException(QString(EngineErrorCode::controllerUnreachable)));
    make();
    connect();
    clock->advance(22s);
    settle();
    const auto now = controller->current();
    EXPECT_EQ(now.exitAnswers, std::optional<bool>(false));
    EXPECT_EQ(now.exitNode, std::nullopt);
    EXPECT_EQ(now.routingStatus, RoutingModeApplyStatus::idle);
    EXPECT_EQ(verdicts, std::vector<bool>{false});
}

// --- status events and session note

TEST_F(ConnectionControllerTest, ConnectingStatusNoConnectAskedForEndsTheSession) {
    make();
    connect();
    notes.clear();
    // The engine reports connecting on its own, with no connect asked for. The running session is
    // over then: start, exit and counters are cleared and an empty note is handed out, so the
    // saved one cannot be used for a later session.
    engine->publishStatus(EngineStatus{EngineState::connecting, std::nullopt});
    settle();
    ConnectionUiState connecting;
    connecting.state = EngineState::connecting;
    EXPECT_EQ(controller->current(), connecting);
    EXPECT_EQ(notes, (std::vector<std::optional<SessionNote>>{std::nullopt}));

    // Moving the clock makes the new start differ from the old one, which shows that the start is
    // taken anew at the connected status and not kept.
    clock->advance(10s);
    engine->publishStatus(EngineStatus{EngineState::connected, std::nullopt});
    settle();
    const auto later = start.plusMillis(10'000);
    EXPECT_EQ(controller->current().sessionStart, std::optional<Timestamp>(later));
    EXPECT_EQ(notes.back(), std::optional<SessionNote>(SessionNote{later, std::nullopt, std::nullopt}));
    // Routing was reset with the session, so nothing is probed until it is applied again.
    EXPECT_EQ(controller->current().exitTarget, std::nullopt);
}

TEST_F(ConnectionControllerTest, TrafficFoldsIntoTheSessionAndRebasesWhenTotalsDrop) {
    make();
    engine->publishTraffic(Traffic{1, 1, 50, 50});
    settle();
    EXPECT_TRUE(published.empty()) << "traffic before a session is ignored";

    connect();
    notes.clear();
    engine->publishTraffic(Traffic{5, 6, 1000, 2000});
    engine->publishTraffic(Traffic{5, 6, 1300, 2500});
    settle();
    // The first frame sets the bases 1000 and 2000, the second counts from them: 1300 - 1000 = 300
    // and 2500 - 2000 = 500.
    EXPECT_EQ(controller->current().sessionUp, 300);
    EXPECT_EQ(controller->current().sessionDown, 500);
    EXPECT_EQ(controller->current().traffic, std::optional<Traffic>(Traffic{5, 6, 1300, 2500}));
    EXPECT_EQ(controller->current().exitAnswers, std::optional<bool>(true)) << "traffic keeps the exit";

    engine->publishTraffic(Traffic{5, 6, 100, 200});
    engine->publishTraffic(Traffic{10, 20, std::nullopt, std::nullopt});
    settle();
    // Totals of 100 and 200 lie below the bases, so both directions restart at 0 with new bases.
    // The next frame has no totals and adds its rates, which gives 10 and 20.
    EXPECT_EQ(controller->current().sessionUp, 10);
    EXPECT_EQ(controller->current().sessionDown, 20);
    // Four frames give two notes, because a note is written when the bases change and not for each
    // frame.
    EXPECT_EQ(notes, (std::vector<std::optional<SessionNote>>{SessionNote{start, 1000, 2000}, SessionNote{start, 100, 200}}));
}

TEST_F(ConnectionControllerTest, TotalsStayVisibleAfterDisconnect) {
    make();
    connect();
    engine->publishTraffic(Traffic{5, 6, 1000, 2000});
    engine->publishTraffic(Traffic{5, 6, 1400, 2900});
    settle();
    notes.clear();
    test::await(controller->disconnect());
    settle();

    // Everything except the two totals returns to its default: 1400 - 1000 = 400 and 2900 - 2000 =
    // 900. The last frame's rates are gone too, as nothing is flowing any more.
    ConnectionUiState expected;
    expected.sessionUp = 400;
    expected.sessionDown = 900;
    EXPECT_EQ(controller->current(), expected);
    EXPECT_EQ(notes, (std::vector<std::optional<SessionNote>>{std::nullopt}));

    // The next session counts from zero again.
    connect();
    EXPECT_EQ(controller->current().sessionUp, 0);
    EXPECT_EQ(controller->current().sessionDown, 0);
}

// --- adoption

TEST_F(ConnectionControllerTest, AdoptionWithAPastNoteKeepsItsStartAndBases) {
    const auto earlier = start.plusMillis(-3'600'000);
    make(SessionNote{earlier, 1000, 2000});
    engine->setAdoptResult(true);
    // Stands for a core that was already running: the engine turns connected without the
    // controller's connect(). This is the case in which the saved note may be used.
    EXPECT_TRUE(test::await(engine->adopt(kRuleConfig)));
    settle();
    test::await(controller->observeAdoptedSession(kRuleConfig, RoutingMode::rule));
    settle();

    EXPECT_EQ(controller->current().sessionStart, std::optional<Timestamp>(earlier));
    EXPECT_EQ(notes.front(), std::optional<SessionNote>(SessionNote{earlier, 1000, 2000}));
    EXPECT_EQ(controller->current().routingStatus, RoutingModeApplyStatus::idle);
    EXPECT_EQ(controller->current().exitTarget, std::optional<QString>(QStringLiteral("Proxy")));
    EXPECT_EQ(controller->current().exitNode, std::optional<QString>(QStringLiteral("node-a")));
    EXPECT_EQ(engine->callCount(QStringLiteral("setRoutingMode")), 0) << "adoption only reads the mode";

    engine->publishTraffic(Traffic{5, 6, 1500, 2600});
    settle();
    // Counted from the saved bases and not from this first frame: 1500 - 1000 = 500 and 2600 -
    // 2000 = 600. The totals thus include what flowed before the adoption.
    EXPECT_EQ(controller->current().sessionUp, 500);
    EXPECT_EQ(controller->current().sessionDown, 600);
    EXPECT_EQ(notes.size(), 1u) << "the bases did not change";

    // The note serves one session only.
    engine->publishStatus(EngineStatus{EngineState::disconnected, std::nullopt});
    settle();
    engine->publishStatus(EngineStatus{EngineState::connected, std::nullopt});
    settle();
    EXPECT_EQ(controller->current().sessionStart, std::optional<Timestamp>(start));
}

TEST_F(ConnectionControllerTest, AdoptionWithAFutureNoteStartsNowAndTakesBasesFromTheFirstFrame) {
    // A start one hour ahead cannot belong to this session, so the bases are dropped together with
    // it. Had they been kept, the first frame would count 500 and 600 instead of 0, with its
    // totals as the new bases.
    make(SessionNote{start.plusMillis(3'600'000), 1000, 2000});
    engine->setAdoptResult(true);
    EXPECT_TRUE(test::await(engine->adopt(kRuleConfig)));
    settle();
    EXPECT_EQ(controller->current().sessionStart, std::optional<Timestamp>(start));

    engine->publishTraffic(Traffic{5, 6, 1500, 2600});
    settle();
    EXPECT_EQ(controller->current().sessionUp, 0);
    EXPECT_EQ(controller->current().sessionDown, 0);
    EXPECT_EQ(notes, (std::vector<std::optional<SessionNote>>{SessionNote{start, std::nullopt, std::nullopt},
                                                              SessionNote{start, 1500, 2600}}));
}

TEST_F(ConnectionControllerTest, FreshConnectIgnoresTheRememberedNote) {
    // This note would pass for an adopted session, being 60 s in the past. A connect that was
    // asked for starts a new session, so neither its start nor its bases are used.
    make(SessionNote{start.plusMillis(-60'000), 1000, 2000});
    connect();
    EXPECT_EQ(controller->current().sessionStart, std::optional<Timestamp>(start));
    EXPECT_EQ(notes.front(), std::optional<SessionNote>(SessionNote{start, std::nullopt, std::nullopt}));
}

TEST_F(ConnectionControllerTest, AdoptedSessionInAnotherModeStaysUnconfirmed) {
    make();
    engine->setAdoptResult(true);
    // The core runs global while rule is wanted. The controller reports the difference as
    // unconfirmed without an error and measures the exit of the mode that really runs, which is
    // why the target is GLOBAL and not Proxy.
    engine->setCurrentRoutingMode(RoutingMode::global);
    EXPECT_TRUE(test::await(engine->adopt(kRuleConfig)));
    settle();
    published.clear();
    test::await(controller->observeAdoptedSession(kRuleConfig, RoutingMode::rule));
    settle();

    ASSERT_FALSE(published.empty());
    EXPECT_EQ(published.front().routingStatus, RoutingModeApplyStatus::unconfirmed);
    const auto now = controller->current();
    EXPECT_EQ(now.routingStatus, RoutingModeApplyStatus::unconfirmed);
    EXPECT_FALSE(now.routingError);
    EXPECT_EQ(now.exitTarget, std::optional<QString>(QStringLiteral("GLOBAL")));
    EXPECT_EQ(now.exitNode, std::optional<QString>(QStringLiteral("node-a")));
}

// An unreadable routing preference gives no chosen mode: even the default mode the core runs is
// not confirmed as the user's, yet the mode is read and the exit measured.
TEST_F(ConnectionControllerTest, AdoptedSessionWithNoChosenModeStaysUnconfirmed) {
    make();
    engine->setAdoptResult(true);
    engine->setCurrentRoutingMode(RoutingMode::rule);
    EXPECT_TRUE(test::await(engine->adopt(kRuleConfig)));
    settle();
    test::await(controller->observeAdoptedSession(kRuleConfig, std::nullopt));
    settle();
    const auto now = controller->current();
    EXPECT_EQ(now.routingStatus, RoutingModeApplyStatus::unconfirmed);
    EXPECT_FALSE(now.routingError);
    EXPECT_EQ(engine->callCount(QStringLiteral("currentRoutingMode")), 1);
    EXPECT_EQ(now.exitTarget, std::optional<QString>(QStringLiteral("Proxy")));
    EXPECT_EQ(now.exitNode, std::optional<QString>(QStringLiteral("node-a")));
}

// An engine that cannot tell the running core's mode: the adopted session's routing stays
// unconfirmed, and nothing is measured on a guess.
TEST_F(ConnectionControllerTest, AdoptedSessionOnAnEngineWithoutModeObservationStaysUnconfirmed) {
    // The wrapper hides the reading of the mode from the controller, while the test still scripts
    // and counts on the inner engine. The 301 s below go past the first reprobe tick, which must
    // not start measuring either.
    make(std::nullopt, {}, std::make_shared<PlainEngine>(engine));
    engine->setAdoptResult(true);
    EXPECT_TRUE(test::await(engine->adopt(kRuleConfig)));
    settle();
    published.clear();
    test::await(controller->observeAdoptedSession(kRuleConfig, RoutingMode::rule));
    settle();
    clock->advance(301s);
    settle();

    ASSERT_FALSE(published.empty());
    const auto now = controller->current();
    EXPECT_EQ(now.state, EngineState::connected);
    EXPECT_EQ(now.routingStatus, RoutingModeApplyStatus::unconfirmed);
    EXPECT_FALSE(now.routingError);
    EXPECT_EQ(now.exitTarget, std::nullopt);
    EXPECT_EQ(now.exitNode, std::nullopt);
    EXPECT_EQ(engine->callCount(QStringLiteral("currentRoutingMode")), 0);
    EXPECT_EQ(engine->callCount(QStringLiteral("testLatency")), 0);
    EXPECT_EQ(engine->callCount(QStringLiteral("proxies")), 0);
    EXPECT_TRUE(verdicts.empty());
}

TEST_F(ConnectionControllerTest, AdoptionObservedBeforeTheConnectedStatusArrivesProbesOnceConnected) {
    make();
    engine->setAdoptResult(true);
    EXPECT_TRUE(test::await(engine->adopt(kRuleConfig)));
    // No settling: the engine's connected status is still queued.
    test::await(controller->observeAdoptedSession(kRuleConfig, RoutingMode::rule));
    // Delivers the late connected status. The session has to keep the mode that was observed
    // before it and start a single probe, so the one verdict also rules out a doubled measurement.
    settle();
    const auto now = controller->current();
    EXPECT_EQ(now.state, EngineState::connected);
    EXPECT_EQ(now.routingStatus, RoutingModeApplyStatus::idle);
    EXPECT_EQ(now.exitTarget, std::optional<QString>(QStringLiteral("Proxy")));
    EXPECT_EQ(now.exitNode, std::optional<QString>(QStringLiteral("node-a")));
    EXPECT_EQ(now.exitAnswers, std::optional<bool>(true));
    EXPECT_EQ(verdicts, std::vector<bool>{true});
}

TEST_F(ConnectionControllerTest, FailedModeReadOfAnAdoptedSessionIsUnconfirmedWithTheFailure) {
    make();
    engine->setAdoptResult(true);
    EXPECT_TRUE(test::await(engine->adopt(kRuleConfig)));
    settle();
    engine->failNext(QStringLiteral("currentRoutingMode"), EngineException(QString(EngineErrorCode::configInvalid)));
    test::await(controller->observeAdoptedSession(kRuleConfig, RoutingMode::rule));
    settle();
    const auto now = controller->current();
    EXPECT_EQ(now.routingStatus, RoutingModeApplyStatus::unconfirmed);
    // The stored failure is what sets this case apart from a mode that was read but differs, where
    // the status is also unconfirmed but the error is empty. With the mode unknown there is no
    // target to measure.
    EXPECT_EQ(engineCode(now.routingError), QString(EngineErrorCode::configInvalid));
    EXPECT_EQ(engine->callCount(QStringLiteral("testLatency")), 0);
}

TEST_F(ConnectionControllerTest, AdoptionIsIgnoredWhileNotConnectedOrWhileApplying) {
    make();
    // The engine was not adopted here, so there is no session to observe and not even a status is
    // published.
    test::await(controller->observeAdoptedSession(kRuleConfig, RoutingMode::rule));
    settle();
    EXPECT_TRUE(published.empty());

    connect();
    engine->hold(QStringLiteral("setRoutingMode"));
    auto change = controller->setRoutingMode(RoutingMode::direct);
    settle();
    published.clear();
    // A change asked for by the user is under way and decides the mode. Reading the core's mode
    // now could give the old value and overwrite applying, so the observation ends before it asks
    // the engine.
    test::await(controller->observeAdoptedSession(kRuleConfig, RoutingMode::rule));
    settle();
    EXPECT_TRUE(published.empty());
    EXPECT_EQ(engine->callCount(QStringLiteral("currentRoutingMode")), 0);
    engine->release(QStringLiteral("setRoutingMode"));
    EXPECT_TRUE(test::await(std::move(change)));
}

// --- disposal

TEST_F(ConnectionControllerTest, ContinuationsAfterDisposeDoNothing) {
    make();
    // Keeps a delay test pending in the engine across the disposal, so that its answer arrives at
    // a controller that is already closed.
    engine->hold(QStringLiteral("testLatency"));
    connect();
    EXPECT_EQ(engine->waiting(QStringLiteral("testLatency")), 1);
    bool done = false;
    auto doneSubscription = controller->stream().listen({}, {}, [&done] { done = true; });
    test::await(controller->dispose());
    settle();
    EXPECT_TRUE(done);
    const auto count = published.size();
    // Both a late answer and a new traffic frame come in after the disposal, and 400 s go past the
    // reprobe tick. Nothing may be published, and the engine's status stream has to be left
    // without listeners.
    engine->release(QStringLiteral("testLatency"));
    engine->publishTraffic(Traffic{1, 2, 3, 4});
    settle();
    clock->advance(400s);
    EXPECT_EQ(published.size(), count);
    EXPECT_TRUE(verdicts.empty());
    EXPECT_EQ(engine->statusStream().listenerCount(), 0u);
}

TEST_F(ConnectionControllerTest, DisposeCompletesAfterBothStreamsAreHeardClosed) {
    make();
    QStringList order;
    auto states = controller->stream().listen({}, {}, [&order] { order.append(QStringLiteral("snapshots done")); });
    auto verdictsDone =
        controller->exitVerdicts().listen({}, {}, [&order] { order.append(QStringLiteral("verdicts done")); });
    // Appending inside a coroutine marks the very point at which dispose() completes; after
    // await() returns, other events might already have run. Controller and list are passed as
    // parameters, which the coroutine frame copies, and not as captures, which would live in the
    // lambda object.
    test::await([](ConnectionController* c, QStringList* out) -> QCoro::Task<void> {
        auto disposing = c->dispose();
        co_await disposing;
        out->append(QStringLiteral("disposed"));
    }(controller.get(), &order));
    EXPECT_EQ(order, (QStringList{"snapshots done", "verdicts done", "disposed"}));
}

TEST_F(ConnectionControllerTest, DestroyedWhileAProbeSleeps) {
    engine->setLatency(QStringLiteral("Proxy"), std::nullopt);
    make();
    connect();
    // At 1 s the probe sleeps between its tests at 0 s and 3 s. Destroying the controller without
    // disposing it first has to stop that loop, so moving the clock on must neither test again nor
    // touch the destroyed object.
    clock->advance(1s);
    const auto count = engine->callCount(QStringLiteral("testLatency"));
    controller.reset();
    settle();
    clock->advance(400s);
    EXPECT_EQ(engine->callCount(QStringLiteral("testLatency")), count);
    EXPECT_EQ(engine->statusStream().listenerCount(), 0u);
}

TEST_F(ConnectionControllerTest, DestroyedWhileAnApplicationWaits) {
    make();
    connect();
    engine->hold(QStringLiteral("setRoutingMode"));
    auto pending = controller->setRoutingMode(RoutingMode::global);
    // The change is still held in the engine, and the task outlives its controller. When it
    // resumes after the release it has to notice this before using any member, and then gives
    // false like a superseded change.
    controller.reset();
    engine->release(QStringLiteral("setRoutingMode"));
    EXPECT_FALSE(test::await(std::move(pending)));
    settle();
    // The one topology read is from the connect. Going on with the global mode would have read it
    // again to steer GLOBAL.
    EXPECT_EQ(engine->callCount(QStringLiteral("proxies")), 1) << "no steering after destruction";
}

} // namespace
