// The session's life beside the application's, on the state graph over the scripted engine: the
// adoption at start with and without a stored subscription, each outcome of the connect on launch,
// the one silent recovery of a lost session, and the TUN check with its recovery on a fake clock.

#include "app_test_support/profile_builder.h"
#include "data/settings/capture_mode_notifier.h"
#include "data/session/connection_providers.h"
#include "data/settings/locale_notifier.h"
#include "data/logs/log_notifier.h"
#include "data/notify/notify_providers.h"
#include "data/session/routing_mode_providers.h"
#include "data/session/session_config.h"
#include "data/session/session_generation.h"
#include "data/subscriptions/subscription_providers.h"
#include "flow_harness.h"
#include "lifecycle/failure_type_name.h"
#include "lifecycle/first_frame.h"
#include "lifecycle/session_lifecycle.h"
#include "lifecycle/session_sync.h"
#include "provider_graph_fixture.h"
#include "subscription/subscription_exception.h"
#include "vpn_engine/engine_exception.h"

#include <QDir>
#include <gtest/gtest.h>

#include <deque>

namespace tarvel {
namespace {

using namespace std::chrono_literals;

// One server, a select group that holds it and a final rule that sends everything to the group.
// The adoption test later reads the exit target "Proxy", which is the target of this MATCH rule,
// so renaming the group means changing that expectation too.
const QString kServed = QStringLiteral(
    "proxies:\n"
    "  - {name: n1, type: ss, server: 192.0.2.1, port: 443, cipher: aes-128-gcm, password: x}\n"
    "proxy-groups:\n"
    "  - {name: Proxy, type: select, proxies: [n1]}\n"
    "rules:\n"
    "  - MATCH,Proxy\n");
// A configuration whose sole proxy is of type direct. The connect on launch must refuse it as
// carrying no server, even though its proxies list is not empty.
const QString kDirectOnly = QStringLiteral(
    "proxies:\n"
    "  - {name: home, type: direct}\n"
    "rules:\n"
    "  - MATCH,DIRECT\n");

// Name and address are derived from the id, so tests need to know just the id: "a" gives the name
// "A" and an address ending in "/a". Unless a test passes another text, every profile carries the
// same configuration, so the configuration alone cannot tell two profiles apart.
SubscriptionProfile profile(const char* id, const QString& yaml = kServed) {
    return test::ProfileBuilder(QString::fromLatin1(id))
        .name(QString::fromLatin1(id).toUpper())
        .url(QStringLiteral("https://provider.example/") + QString::fromLatin1(id))
        .yaml(yaml);
}

/// A helper service whose status reads follow a script (the last answer repeats).
class FakeHelperService final : public HelperService {
public:
    // The front entry is the answer to the next read. It is removed only while another one follows
    // it, so {tun(false), tun(true)} answers down once and then up for every later read. With no
    // entries at all, a read gives a default HelperStatus.
    std::deque<HelperStatus> answers;
    // Counts status reads, which the TUN tests take as the number of polls made. It goes up at the
    // start of each read, and waiting for a value of it is how those tests know that a poll has
    // happened.
    int reads = 0;

    // Nothing is awaited inside, so the read finishes within the call. The sole waits in a polling
    // loop are then those of the code under test, which the fake clock controls.
    QCoro::Task<HelperStatus> status() override {
        ++reads;
        HelperStatus answer = answers.empty() ? HelperStatus{} : answers.front();
        if (answers.size() > 1) {
            answers.pop_front();
        }
        co_return answer;
    }
    // These operations succeed at once and leave the scripted answers alone, so the status a test
    // sees depends on its script and not on what was installed or removed.
    QCoro::Task<bool> health() override { co_return true; }
    QCoro::Task<bool> waitForHealth() override { co_return true; }
    QCoro::Task<void> install() override { co_return; }
    QCoro::Task<void> uninstall() override { co_return; }
    QCoro::Task<QString> installCore(QString) override { co_return QString(); }
    QCoro::Task<QString> rollbackCore() override { co_return QString(); }
};

// The defaults describe a healthy service: installed and running, core running, driver present, no
// core error. A test then names just what it wants broken, and whatever cause is reported can come
// from that one difference.
HelperStatus tun(bool up, bool coreRunning = true, std::optional<QString> coreError = std::nullopt) {
    HelperStatus s;
    s.installed = s.running = true;
    s.coreRunning = coreRunning;
    s.tunUp = up;
    s.wintunPresent = true;
    s.coreError = std::move(coreError);
    return s;
}

// The tests script the engine, build the graph with makeWith, trigger a lifecycle function and
// then read the outcome from three places: the engine's recorded calls, the application log and
// the providers. Much of the work goes on after the triggering call returns, so the checks wait
// through spinUntil or line rather than reading at once.
class SessionLifecycleTest : public test::ProviderGraphTest {
protected:
    // The lifecycle and first-frame flags live outside the container, so a new graph does not
    // clear them. Resetting at both ends keeps a test from inheriting them and from leaving them
    // set for the next one.
    SessionLifecycleTest() { resetAll(); }
    ~SessionLifecycleTest() override { resetAll(); }
    // Table tests also call this for each row. All rows run inside one fixture object, so the
    // constructor's reset covers just the first of them, and a first frame fired for one row would
    // otherwise still count in the next.
    static void resetAll() {
        resetSessionLifecycleForTests();
        resetFirstFrameForTests();
    }

    /// The graph with these stored subscriptions and settings, everything loaded.
    void makeWith(QList<SubscriptionProfile> profiles, Json settings = Json::object(),
                  std::vector<state::Override> extra = {}) {
        // The language is pinned because several tests compare the full English text of notices,
        // which would otherwise depend on the default locale. A test that passes its own locale
        // keeps it.
        if (!settings.contains("locale")) {
            settings["locale"] = "en";
        }
        // The settings file has to be on disk before the graph exists, since the two awaits at the
        // end load values from it.
        folder.writeJson(QStringLiteral("app_settings.json"), settings);
        extra.push_back(profilesProvider.overrideWithValue(std::move(profiles)));
        make(std::move(extra));
        test::await(container->future(localeProvider));
        test::await(container->future(selectedProfileIdProvider));
    }

    // Goes through the provider's future, so it also works on a graph where the controller has not
    // been built yet.
    std::shared_ptr<ConnectionController> controller() {
        return test::await(container->future(connectionControllerProvider));
    }

    // Connects through the controller itself, not through the lifecycle code. The connected state
    // reaches its provider after the connect has returned, hence the wait. An ASSERT in a helper
    // leaves just the helper, so a test goes on after a failure here.
    void connectSession() {
        test::await(controller()->connect(kServed, RoutingMode::rule));
        ASSERT_TRUE(test::spinUntil([&] { return container->read(isConnectedProvider); }));
    }

    /// The application-log entries whose message starts with `start`.
    std::vector<LogEntry> lines(const QString& start) {
        // Entries keep the order of the store, which the recovery test relies on when it compares
        // whole sequences of messages.
        std::vector<LogEntry> found;
        for (const LogEntry& e : container->read(logStoreProvider)) {
            if (e.message.startsWith(start)) {
                found.push_back(e);
            }
        }
        return found;
    }
    /// The one entry starting with `start`, waited for.
    LogEntry line(const QString& start) {
        // A wait that runs out fails the test with the missing text in the message, but does not
        // stop it.
        EXPECT_TRUE(test::spinUntil([&] { return !lines(start).empty(); })) << start.toStdString();
        // Read again after the wait, so that a duplicate entry is caught by the size check. Use
        // lines instead where repeats are expected. When nothing was found the caller gets an
        // empty entry, and its own comparisons fail without touching the front of an empty vector.
        const auto found = lines(start);
        EXPECT_EQ(found.size(), 1u) << start.toStdString();
        return found.empty() ? LogEntry{} : found.front();
    }
    // Matches the whole event code, not a prefix. Notices are looked up this way because their
    // message is translated text, while the code stays the same in each language.
    std::vector<LogEntry> events(const char* code) {
        std::vector<LogEntry> found;
        for (const LogEntry& e : container->read(logStoreProvider)) {
            if (e.eventCode == QString::fromLatin1(code)) {
                found.push_back(e);
            }
        }
        return found;
    }

    /// Ends one case of a table: the graph's queued settings writes land before the next case
    /// writes its own settings.
    void endCase() {
        // The store is fetched before the container is disposed, because it can no longer be asked
        // for afterwards. The change that does nothing queues behind the writes already waiting,
        // so awaiting it means they are finished. Without that, a late write could replace the
        // settings file of the next case in the same folder.
        auto store = container->read(appSettingsStoreProvider);
        container->dispose();
        test::await(store->change([](Json&) {}));
        container.reset();
    }

    std::optional<QString> connectedId() { return container->read(connectedProfileIdProvider); }
    // Expected engine arguments are computed with configWithBypass on the test's own graph instead
    // of being spelled out. The tests thus check which subscription's text was handed over, and
    // stay valid when the composition itself changes.
    QString composed(const QString& yaml) { return test::await(configWithBypass(*container, yaml)); }
};

// --- adoption at start

TEST_F(SessionLifecycleTest, AdoptionWithAStoredSubscriptionGivesItsComposedConfigAndObservesItsRouting) {
    // Two subscriptions with the second one selected: the connected id "b" further down shows that
    // the selection decides and not the order of the list. The configuration could not show it,
    // since both profiles carry the same text.
    makeWith({profile("a"), profile("b")}, {{"selectedProfileId", "b"}});
    engine->setAdoptResult(true);
    maybeAdoptRunningSession(*container);
    // Something that must not happen cannot be waited for, so the test gives the event loop a
    // fixed time and then checks that the engine was not asked.
    test::spinFor(20ms);
    EXPECT_EQ(engine->callCount(QStringLiteral("adopt")), 0) << "adoption waits for the first frame";

    fireFirstFrame();
    const LogEntry adopted = line(QStringLiteral("Adopted running tunnel session"));
    EXPECT_EQ(adopted.level, LogLevel::info);
    EXPECT_EQ(adopted.category, std::optional<QString>(QStringLiteral("vpn")));
    ASSERT_EQ(engine->callsOf(QStringLiteral("adopt")).size(), 1u);
    EXPECT_EQ(engine->callsOf(QStringLiteral("adopt")).front().arguments, QStringList{composed(kServed)});
    EXPECT_EQ(connectedId(), std::optional<QString>(QStringLiteral("b")));
    // The routing is observed after the adoption has been logged, so having the log line is not
    // enough. Both the settled status and the single mode query are waited for together.
    ASSERT_TRUE(test::spinUntil([&] {
        return container->read(routingModeApplyStatusProvider) == RoutingModeApplyStatus::idle &&
               engine->callCount(QStringLiteral("currentRoutingMode")) == 1;
    }));
    EXPECT_EQ(controller()->current().exitTarget, std::optional<QString>(QStringLiteral("Proxy")));
    // The connect on launch that follows is off by default.
    EXPECT_EQ(line(QStringLiteral("Connect on launch skipped: ")).message, "Connect on launch skipped: setting off");

    // Once per process: a second build of the root does nothing.
    maybeAdoptRunningSession(*container);
    test::spinFor(20ms);
    EXPECT_EQ(engine->callCount(QStringLiteral("adopt")), 1);
}

TEST_F(SessionLifecycleTest, AdoptionWithNoStoredSubscriptionClearsTheConnectedIdAndObservesWithoutAConfig) {
    makeWith({});
    // An old id is planted first. Without it the later check for no id would also pass if the
    // adoption left the value untouched.
    container->notifier(connectedProfileIdProvider)->set(QStringLiteral("stale"));
    engine->setAdoptResult(true);
    // Calls the adoption directly, so it needs no first frame and its answer can be checked.
    EXPECT_TRUE(test::await(adoptRunningSession(*container)));
    ASSERT_EQ(engine->callsOf(QStringLiteral("adopt")).size(), 1u);
    EXPECT_TRUE(engine->callsOf(QStringLiteral("adopt")).front().arguments.isEmpty()) << "no configuration";
    EXPECT_EQ(connectedId(), std::nullopt);
    EXPECT_EQ(engine->callCount(QStringLiteral("currentRoutingMode")), 1);
    // No configuration: no rule target, the exit is measured in the core's mode.
    EXPECT_EQ(container->read(routingModeApplyStatusProvider), RoutingModeApplyStatus::idle);
}

TEST_F(SessionLifecycleTest, AdoptionThatFindsNoSessionOrMayNotRunAnswersFalse) {
    makeWith({profile("a")});
    // No adopt result was scripted here, and the engine's default is to find nothing. The call
    // count of 1 that follows shows the engine really was asked.
    EXPECT_FALSE(test::await(adoptRunningSession(*container))) << "the engine found nothing to take over";
    EXPECT_EQ(engine->callCount(QStringLiteral("adopt")), 1);
    EXPECT_EQ(connectedId(), std::nullopt);

    // The count stays at 1 after this, so the connected state is checked before the engine is
    // asked. Asking first would disturb a session that already works.
    connectSession();
    EXPECT_FALSE(test::await(adoptRunningSession(*container))) << "a connected session is not adopted";
    EXPECT_EQ(engine->callCount(QStringLiteral("adopt")), 1);
}

// Unreadable settings: the profile cannot be resolved and the routing preference cannot be read;
// both are logged by the failure's type and the adoption still goes on, with no mode invented.
TEST_F(SessionLifecycleTest, UnreadableSettingsAdoptWithNoProfileAndLeaveTheRoutingUnconfirmed) {
    // Built with make instead of makeWith, which would write a readable settings file and then
    // wait for values that cannot load in this test.
    make({profilesProvider.overrideWithValue(QList<SubscriptionProfile>{profile("a")})});
    // A directory in the place of the settings file makes reading fail. A file that is simply
    // absent would not do, since that is the ordinary state of a first start.
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("app_settings.json")));
    engine->setAdoptResult(true);
    EXPECT_TRUE(test::await(adoptRunningSession(*container)));

    const LogEntry profileLine = line(QStringLiteral("Could not resolve adopted session profile: "));
    EXPECT_EQ(profileLine.message, "Could not resolve adopted session profile: JsonFileError");
    EXPECT_EQ(profileLine.level, LogLevel::warning);
    EXPECT_EQ(profileLine.category, std::optional<QString>(QStringLiteral("vpn")));
    const LogEntry routingLine = line(QStringLiteral("Could not read routing preference: "));
    EXPECT_EQ(routingLine.message, "Could not read routing preference: JsonFileError");
    EXPECT_EQ(routingLine.category, std::optional<QString>(QStringLiteral("routing")));
    EXPECT_TRUE(engine->callsOf(QStringLiteral("adopt")).front().arguments.isEmpty());
    EXPECT_EQ(engine->callCount(QStringLiteral("currentRoutingMode")), 1);
    // The controller's state at once; the status provider hears it through a stream, a pass later.
    EXPECT_EQ(controller()->current().routingStatus, RoutingModeApplyStatus::unconfirmed);
    EXPECT_TRUE(test::spinUntil([&] {
        return container->read(routingModeApplyStatusProvider) == RoutingModeApplyStatus::unconfirmed;
    }));
}

/// The scripted engine seen as the helper-service engine: a tunnel engine that cannot adopt.
class HelperServiceEngine final : public VpnEngine {
public:
    // The tests pass in the same scripted engine that the fixture holds. Calls made through this
    // wrapper are therefore recorded there, and the checks on engine keep working although the
    // graph sees another type.
    explicit HelperServiceEngine(std::shared_ptr<test::ScriptedVpnEngine> inner) : m(std::move(inner)) {}
    QCoro::Task<void> connect(QString configuration) override { return m->connect(std::move(configuration)); }
    QCoro::Task<void> disconnect() override { return m->disconnect(); }
    [[nodiscard]] EngineStatus status() const override { return m->status(); }
    [[nodiscard]] Stream<EngineStatus> statusStream() const override { return m->statusStream(); }
    [[nodiscard]] Stream<Traffic> trafficStream() const override { return m->trafficStream(); }
    [[nodiscard]] Stream<CoreLogEvent> logStream(CoreLogLevel level) override { return m->logStream(level); }
    QCoro::Task<void> selectNode(QString group, QString node) override { return m->selectNode(group, node); }
    QCoro::Task<std::optional<ConnectionsSnapshot>> connections() override { return m->connections(); }
    QCoro::Task<void> setRoutingMode(RoutingMode mode, bool close) override { return m->setRoutingMode(mode, close); }
    QCoro::Task<std::optional<ProxyTopology>> proxies() override { return m->proxies(); }
    QCoro::Task<std::optional<std::int64_t>> testLatency(QString node) override { return m->testLatency(node); }
    QCoro::Task<std::optional<DelayMap>> testGroupLatency(QString group) override { return m->testGroupLatency(group); }
    QCoro::Task<void> dispose() override { return m->dispose(); }

private:
    std::shared_ptr<test::ScriptedVpnEngine> m;
};

// Where the helper service keeps its core running across restarts, taking over means connecting
// the active subscription again, and only in TUN capture with the core running.
TEST_F(SessionLifecycleTest, OnTheHelperServiceARunningCoreInTunCaptureIsReconnected) {
    // The first row meets each condition, and every other row breaks exactly one: the core, the
    // capture mode or the subscription. Keep it that way when adding rows, so that a failure
    // points at one condition.
    struct Case {
        const char* name;
        const char* captureMode;
        bool coreRunning;
        QList<SubscriptionProfile> profiles;
        bool adopted;
    };
    const Case cases[] = {
        {"tun with the core running", "tun", true, {profile("a")}, true},
        {"the core is not running", "tun", false, {profile("a")}, false},
        {"system proxy capture", "systemProxy", true, {profile("a")}, false},
        {"no subscription", "tun", true, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetAll();
        // A fresh engine for each row, because recorded calls and scripted results belong to the
        // engine object. It has to be in place before makeWith, which builds the graph around it.
        engine = std::make_shared<test::ScriptedVpnEngine>();
        auto helper = std::make_shared<FakeHelperService>();
        // The adapter is reported down even in the row that is adopted, so the decision is shown
        // to rest on the running core and not on the adapter.
        helper->answers = {tun(false, c.coreRunning)};
        makeWith(c.profiles, {{"captureMode", c.captureMode}},
                 {engineProvider.overrideWithValue(std::shared_ptr<VpnEngine>(std::make_shared<HelperServiceEngine>(engine))),
                  helperServiceProvider.overrideWithValue(std::shared_ptr<HelperService>(helper))});
        EXPECT_EQ(test::await(adoptRunningSession(*container)), c.adopted);
        EXPECT_EQ(engine->callCount(QStringLiteral("adopt")), 0);
        if (c.adopted) {
            ASSERT_EQ(engine->callsOf(QStringLiteral("connect")).size(), 1u);
            EXPECT_EQ(engine->callsOf(QStringLiteral("connect")).front().arguments, QStringList{composed(kServed)});
            EXPECT_EQ(connectedId(), std::optional<QString>(QStringLiteral("a")));
            EXPECT_EQ(line(QStringLiteral("Adopted running tunnel session")).level, LogLevel::info);
        } else {
            // A refusal must leave no trace: no connect attempt and no connected id.
            EXPECT_EQ(engine->callCount(QStringLiteral("connect")), 0);
            EXPECT_EQ(connectedId(), std::nullopt);
        }
        endCase();
    }
}

// --- connect on launch

TEST_F(SessionLifecycleTest, ConnectOnLaunchLogsEveryOutcomeWithItsLevel) {
    // A copy of the host's capabilities with one flag turned off, so that no other difference can
    // explain the skipped connect.
    PlatformCapabilities unwired = hostPlatformCapabilities();
    unwired.supportsConnectOnLaunch = false;
    struct Case {
        const char* name;
        QList<SubscriptionProfile> profiles;
        bool setting;
        bool adopts;
        std::optional<PlatformCapabilities> capabilities;
        bool connectFails;
        const char* line;
        LogLevel level;
        bool connects;
    };
    // A row with empty capabilities keeps those of the graph. In the third row the setting is on
    // and the adoption succeeds, so the connect on launch finds a session already there and must
    // not start a second one.
    const Case cases[] = {
        {"setting off", {profile("a")}, false, false, {}, false, "Connect on launch skipped: setting off", LogLevel::debug, false},
        {"not wired", {profile("a")}, true, false, unwired, false, "Connect on launch skipped: not wired on this platform",
         LogLevel::info, false},
        {"adopted and already shown connected", {profile("a")}, true, true, {}, false,
         "Connect on launch skipped: already connected", LogLevel::debug, false},
        {"no subscription", {}, true, false, {}, false, "Connect on launch skipped: no active subscription", LogLevel::info,
         false},
        {"no server", {profile("a", kDirectOnly)}, true, false, {}, false,
         "Connect on launch skipped: stored subscription carries no server", LogLevel::info, false},
        {"go", {profile("a")}, true, false, {}, false, "Connected on launch", LogLevel::info, true},
        {"the connect fails", {profile("a")}, true, false, {}, true, "Connect on launch failed: EngineException",
         LogLevel::error, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetAll();
        engine = std::make_shared<test::ScriptedVpnEngine>();
        engine->setAdoptResult(c.adopts);
        if (c.connectFails) {
            // Just the next connect fails. The call is still recorded, which is why this row
            // expects one connect call although no session comes of it.
            engine->failNext(QStringLiteral("connect"), EngineException(QStringLiteral("core_start_failed")));
        }
        std::vector<state::Override> extra;
        if (c.capabilities) {
            extra.push_back(platformCapabilitiesProvider.overrideWithValue(*c.capabilities));
        }
        makeWith(c.profiles, {{"connectOnLaunch", c.setting}}, std::move(extra));
        maybeAdoptRunningSession(*container);
        fireFirstFrame();
        // Waits for the text before the first colon and compares the full message afterwards.
        // "Connect on launch skipped: setting off" is awaited as "Connect on launch skipped", so a
        // wrong reason shows up as a readable mismatch instead of a wait that runs out. A text
        // without a colon, such as "Connected on launch", is used whole.
        const QString prefix = QString::fromLatin1(c.line).section(QLatin1Char(':'), 0, 0);
        const LogEntry logged = line(prefix);
        EXPECT_EQ(logged.message, QString::fromLatin1(c.line));
        EXPECT_EQ(logged.level, c.level);
        EXPECT_EQ(logged.category, std::optional<QString>(QStringLiteral("vpn")));
        EXPECT_EQ(engine->callCount(QStringLiteral("connect")), c.connects || c.connectFails ? 1 : 0);
        if (c.connects) {
            EXPECT_EQ(engine->callsOf(QStringLiteral("connect")).front().arguments, QStringList{composed(kServed)});
            EXPECT_EQ(connectedId(), std::optional<QString>(QStringLiteral("a")));
        } else if (!c.adopts) {
            EXPECT_EQ(connectedId(), std::nullopt);
        }
        endCase();
    }
}

TEST_F(SessionLifecycleTest, AFailedAdoptionCountsAsNoneAndTheConnectOnLaunchStillConnects) {
    // A plain runtime_error and not an EngineException, so the test also shows that the adoption
    // survives a failure of a foreign type. It must end as "nothing adopted" for the connect on
    // launch to get its turn.
    engine->failAlways(QStringLiteral("adopt"), std::runtime_error("core unreachable"));
    makeWith({profile("a")}, {{"connectOnLaunch", true}});
    maybeAdoptRunningSession(*container);
    fireFirstFrame();
    EXPECT_EQ(line(QStringLiteral("Connected on launch")).level, LogLevel::info);
    EXPECT_EQ(engine->callCount(QStringLiteral("connect")), 1);
    EXPECT_TRUE(lines(QStringLiteral("Adopted")).empty());
}

// --- recovery of a lost session

TEST_F(SessionLifecycleTest, ALostSessionIsRetriedOnceSilentlyOrToldLostHeldOrNot) {
    struct Case {
        const char* name;
        QList<SubscriptionProfile> profiles;
        bool blocked;
        bool connectFails;
        // The expected disconnect and connect calls in order. Other engine calls are filtered out
        // below, so they can change without breaking the table.
        QStringList effects;
        QStringList logged;
        const char* notice; // none when the tunnel came back
        const char* held;
    };
    // The first two rows expect a disconnect before the connect because the engine has not
    // reported its session as lost. With no subscription there is nothing to connect, so the third
    // row expects no engine call at all, not even a disconnect, and the traffic hold stays on.
    const Case cases[] = {
        {"the reconnect works", {profile("a")}, false, false, {"disconnect", "connect"},
         {"session recovery: tunnel lost, one silent retry", "session recovery: the tunnel is back"}, nullptr, nullptr},
        {"the reconnect fails", {profile("a")}, false, true, {"disconnect", "connect"},
         {"session recovery: tunnel lost, one silent retry",
          "session recovery: retry failed (EngineException(core_start_failed))"},
         "The VPN tunnel stopped and could not be restored. Your traffic is not protected.", "false"},
        {"nothing to reconnect, the hold stays", {}, true, false, {},
         {"session recovery: tunnel lost, one silent retry", "session recovery: nothing to reconnect"},
         "The VPN tunnel stopped. Traffic is held for now \u2014 nothing is leaving this machine while it is retried.",
         "true"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetAll();
        engine = std::make_shared<test::ScriptedVpnEngine>();
        makeWith(c.profiles);
        if (c.connectFails) {
            engine->failNext(QStringLiteral("connect"), EngineException(QStringLiteral("core_start_failed")));
        }
        // Stands in for a hold set earlier in the session. It decides which of the two notices is
        // shown and whether the event's held parameter reads "true" or "false".
        container->notifier(trafficBlockedProvider)->set(c.blocked);
        engine->clearCalls();

        test::await(recoverLostSession(*container));
        QStringList effects;
        for (const QString& name : engine->callNames()) {
            if (name == QLatin1String("disconnect") || name == QLatin1String("connect")) {
                effects << name;
            }
        }
        EXPECT_EQ(effects, c.effects);
        QStringList logged;
        for (const LogEntry& e : lines(QStringLiteral("session recovery: "))) {
            logged << e.message;
            EXPECT_EQ(e.level, LogLevel::warning);
        }
        EXPECT_EQ(logged, c.logged);
        const auto notices = events("sessionLost");
        // No notice means the retry worked: the user is told nothing and the connected id is back.
        // Otherwise exactly one notice is expected, and the id must be empty so that no
        // subscription is shown as connected.
        if (!c.notice) {
            EXPECT_TRUE(notices.empty());
            EXPECT_EQ(connectedId(), std::optional<QString>(QStringLiteral("a")));
        } else {
            ASSERT_EQ(notices.size(), 1u);
            EXPECT_EQ(notices[0].message, QString::fromUtf8(c.notice));
            EXPECT_EQ(notices[0].level, LogLevel::error);
            EXPECT_EQ(notices[0].eventParams, (LogEventParams{{"held", QString::fromLatin1(c.held)}}));
            EXPECT_EQ(connectedId(), std::nullopt);
        }
        endCase();
    }
}

// The engine reports the session lost (the tunnel dropped): nothing is left to take down, and a
// fail-closed hold stays in place while the new session comes up.
TEST_F(SessionLifecycleTest, TheRecoveryReplacesTheLostSessionWithoutTakingItDownFirst) {
    makeWith({profile("a")});
    connectSession();
    engine->publishStatus(EngineStatus{EngineState::error, QStringLiteral("tunnel_dropped")});
    // The error travels through a stream, so the test waits until the graph has it. A recovery
    // started earlier could still see a connected session and take it down first, as in the table
    // above.
    ASSERT_TRUE(test::spinUntil([&] { return container->read(engineStateProvider) == EngineState::error; }));
    // Drops the connect made by connectSession, so the single connect counted below belongs to the
    // recovery.
    engine->clearCalls();

    test::await(recoverLostSession(*container));
    EXPECT_EQ(engine->callCount(QStringLiteral("disconnect")), 0);
    EXPECT_EQ(engine->callCount(QStringLiteral("connect")), 1);
    EXPECT_TRUE(events("sessionLost").empty());
    EXPECT_EQ(connectedId(), std::optional<QString>(QStringLiteral("a")));
}

TEST_F(SessionLifecycleTest, TheUsersDisconnectDuringTheRecoveryEndsItQuietly) {
    makeWith({profile("a")});
    connectSession();
    engine->publishStatus(EngineStatus{EngineState::error, QStringLiteral("tunnel_dropped")});
    ASSERT_TRUE(test::spinUntil([&] { return container->read(engineStateProvider) == EngineState::error; }));
    // Set after connectSession, whose own connect would otherwise be held and never return.
    engine->holdConnect();
    // Starts the recovery without awaiting it, so the test can act while it is under way. Waiting
    // for the held connect then fixes the moment at which the user steps in.
    test::Started<void> recovering(recoverLostSession(*container));
    ASSERT_TRUE(test::spinUntil([&] { return engine->waiting(QStringLiteral("connect")) == 1; }));

    endSessionByUser(*container);
    // The connect now succeeds, but for a session the user has already ended. The recovery has to
    // notice this after its wait: it logs that it stopped, tells nobody of a loss and does not
    // bring the connected id back.
    engine->releaseConnect();
    ASSERT_TRUE(test::spinUntil([&] { return recovering.done(); }));
    EXPECT_EQ(lines(QStringLiteral("session recovery: the session it served has ended; stopped")).size(), 1u);
    EXPECT_TRUE(events("sessionLost").empty());
    EXPECT_EQ(connectedId(), std::nullopt);
}

TEST_F(SessionLifecycleTest, ASecondLossWhileTheRecoveryRunsIsLoggedAndIgnored) {
    makeWith({profile("a")});
    // Holding the disconnect parks the first recovery at its first engine call, which leaves time
    // to start a second one.
    engine->hold(QStringLiteral("disconnect"));
    test::Started<void> first(recoverLostSession(*container));
    ASSERT_TRUE(test::spinUntil([&] { return engine->waiting(QStringLiteral("disconnect")) == 1; }));

    // This await returns while the first recovery is still parked, so the second call really gives
    // up. Had it joined the first one, the test would hang here, because the release comes later.
    test::await(recoverLostSession(*container));
    EXPECT_EQ(lines(QStringLiteral("session recovery: already running, ignoring")).size(), 1u);
    EXPECT_FALSE(first.done());

    engine->release(QStringLiteral("disconnect"));
    ASSERT_TRUE(test::spinUntil([&] { return first.done(); }));
    EXPECT_EQ(engine->callCount(QStringLiteral("disconnect")), 1);
    EXPECT_EQ(engine->callCount(QStringLiteral("connect")), 1);
    EXPECT_TRUE(events("sessionLost").empty());
}

// --- TUN check where the helper service runs the core

class TunVerification : public SessionLifecycleTest {
protected:
    void makeOnHelper(Json settings = {{"captureMode", "tun"}}) {
        makeWith({profile("a")}, std::move(settings),
                 {helperServiceProvider.overrideWithValue(std::shared_ptr<HelperService>(helper))});
    }
    /// Lets what the last clock step woke run.
    void settle() { test::spinFor(5ms); }

    // Shared between the test and the graph, so a test can set answers and read the count while a
    // check runs. Replacing the object has an effect only if done before makeOnHelper.
    std::shared_ptr<FakeHelperService> helper = std::make_shared<FakeHelperService>();
};

TEST_F(TunVerification, SixPollsHalfASecondApartFindTheAdapterUp) {
    // Down, down, up. The first read comes at once, the second after 500 ms and the third after
    // 1000 ms, where the adapter is up and the polling ends at 3 of its 6 possible reads.
    helper->answers = {tun(false), tun(false), tun(true)};
    makeOnHelper();
    verifyTunUp(*container);
    ASSERT_TRUE(test::spinUntil([&] { return helper->reads == 1; }));
    // One millisecond short of the interval must not wake the poll. The single millisecond added
    // next completes the 500 ms, which pins the length of the wait from both sides.
    clock->advance(499ms);
    settle();
    EXPECT_EQ(helper->reads, 1);
    clock->advance(1ms);
    ASSERT_TRUE(test::spinUntil([&] { return helper->reads == 2; }));
    clock->advance(500ms);
    const LogEntry up = line(QStringLiteral("TUN adapter up"));
    EXPECT_EQ(up.message, QString::fromUtf8("TUN adapter up \u2014 all traffic protected"));
    EXPECT_EQ(up.level, LogLevel::info);
    EXPECT_EQ(helper->reads, 3);
    EXPECT_EQ(engine->callCount(QStringLiteral("disconnect")), 0);
}

TEST_F(TunVerification, AfterSixMissesTheRecoveryReconnectsAndTellsItsOutcome) {
    struct Case {
        const char* name;
        HelperStatus afterReconnect;
        const char* logged;
        LogLevel level;
        const char* code;
        const char* text;
        std::optional<TunFailureCause> outcome;
        // In the first row 6 + 1 + 1 = 8, since the first read after the reconnect finds the
        // adapter up. In the failing rows all six reads after it miss, so 6 + 1 + 6 = 13.
        int reads;
    };
    // Six reads of the check, one of the recovery before its reconnect, then up to six after it.
    const Case cases[] = {
        {"up after the reconnect", tun(true), "TUN adapter recovered after auto-reconnect", LogLevel::info,
         "sessionConnected", "Connected", std::nullopt, 8},
        {"the core stopped", tun(false, false, QStringLiteral("exit 3")), "TUN recovery exhausted: cause=coreCrashed coreError=exit 3",
         LogLevel::debug, "tunRecoveryFailed", "The VPN core stopped \u2014 your traffic isn't protected",
         TunFailureCause::coreCrashed, 13},
        {"the driver is missing", [] {
             // The core is left running here, so the missing driver is the one cause that can be
             // reported. There is no core error either, and the log line shows that as "-".
             HelperStatus s = tun(false);
             s.wintunPresent = false;
             return s;
         }(),
         "TUN recovery exhausted: cause=wintunMissing coreError=-", LogLevel::debug, "tunRecoveryFailed",
         "The tunnel driver is missing \u2014 repair protection", TunFailureCause::wintunMissing, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetAll();
        engine = std::make_shared<test::ScriptedVpnEngine>();
        // A new helper for each row, so that the read count starts at zero and no answers are left
        // over from the row before.
        helper = std::make_shared<FakeHelperService>();
        // Seven misses, then what the reconnect brought (repeated).
        helper->answers = {tun(false), tun(false), tun(false), tun(false), tun(false), tun(false), tun(false),
                           c.afterReconnect};
        makeOnHelper();
        // An outcome from an earlier failure is planted, so the first row can show that a
        // successful recovery clears it.
        container->notifier(tunRecoveryOutcomeProvider)->set(TunRecoveryOutcome{});
        connectSession();
        engine->clearCalls();
        verifyTunUp(*container);
        // Each step wakes the next poll; steps past the end change nothing.
        ASSERT_TRUE(test::spinUntil([&] {
            // The clock moves inside the condition, half a second of fake time for each attempt,
            // because the check and the later polls each start their waits at their own moment.
            // Settling in between lets the woken poll run and begin its next wait before the clock
            // moves again. The 60 seconds limit real time, not fake time.
            clock->advance(500ms);
            settle();
            return !lines(QString::fromLatin1(c.logged)).empty();
        }, 60s));
        const LogEntry logged = line(QString::fromLatin1(c.logged));
        EXPECT_EQ(logged.level, c.level);
        EXPECT_EQ(helper->reads, c.reads);
        QStringList effects;
        for (const QString& name : engine->callNames()) {
            if (name == QLatin1String("disconnect") || name == QLatin1String("connect")) {
                effects << name;
            }
        }
        EXPECT_EQ(effects, (QStringList{"disconnect", "connect"}));
        const auto notices = events(c.code);
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].message, QString::fromUtf8(c.text));
        const auto outcome = container->read(tunRecoveryOutcomeProvider);
        if (c.outcome) {
            EXPECT_EQ(notices[0].eventParams, (LogEventParams{{"cause", tunFailureCauseName(*c.outcome)}}));
            ASSERT_TRUE(outcome.has_value());
            EXPECT_EQ(outcome->cause, *c.outcome);
        } else {
            EXPECT_EQ(outcome, std::nullopt);
        }
        endCase();
    }
}

// The running flag is set before the first wait and cleared on every path: two checks never run
// at once, and the next connect checks again.
TEST_F(TunVerification, OneCheckAtATimeAndTheNextOneMayStartWhenItEnds) {
    // The script gives down, then up for every later read, and the test counts through it: read 1
    // misses, read 2 ends the first check, and reads 3 and 4 each end a later check at once,
    // without moving the clock.
    helper->answers = {tun(false), tun(true)};
    makeOnHelper();
    // The second call comes while the first still waits for the capture mode.
    verifyTunUp(*container);
    verifyTunUp(*container);
    ASSERT_TRUE(test::spinUntil([&] { return helper->reads == 1; }));
    // Time for a wrongly started second check to make its read. The count staying at 1 shows that
    // the second call was dropped and not queued.
    test::spinFor(20ms);
    EXPECT_EQ(helper->reads, 1);
    verifyTunUp(*container); // while the first one sleeps
    clock->advance(500ms);
    // Counts the lines instead of using line, which accepts exactly one match, while each finished
    // check here adds another.
    const auto upLines = [&] { return lines(QStringLiteral("TUN adapter up")).size(); };
    ASSERT_TRUE(test::spinUntil([&] { return upLines() == 1; }));
    EXPECT_EQ(helper->reads, 2);

    verifyTunUp(*container);
    ASSERT_TRUE(test::spinUntil([&] { return upLines() == 2; }));
    EXPECT_EQ(helper->reads, 3);

    // Outside TUN capture a check ends silently, and still lets the next one start.
    test::await(container->notifier(captureModeProvider)->set(CaptureMode::systemProxy));
    verifyTunUp(*container);
    test::spinFor(20ms);
    // Still 3: the capture mode is looked at before the helper service is asked.
    EXPECT_EQ(helper->reads, 3);
    test::await(container->notifier(captureModeProvider)->set(CaptureMode::tun));
    verifyTunUp(*container);
    ASSERT_TRUE(test::spinUntil([&] { return upLines() == 3; }));
    EXPECT_EQ(helper->reads, 4);
}

TEST_F(TunVerification, WithoutAHelperServiceNothingIsChecked) {
    makeWith({profile("a")}, {{"captureMode", "tun"}});
    verifyTunUp(*container);
    test::spinFor(20ms);
    // The bare prefix covers each of the check's messages used in these tests: adapter up,
    // recovered and recovery exhausted.
    EXPECT_TRUE(lines(QStringLiteral("TUN")).empty());
}

// --- naming failures in log lines

TEST(FailureTypeName, NamesTheThrownClassWithoutItsNamespaces) {
    // The class sits inside a namespace, yet just its own name is expected. The log tests above
    // depend on this form, as in "Connect on launch failed: EngineException".
    EXPECT_EQ(failureTypeName(std::make_exception_ptr(EngineException(QStringLiteral("x")))), "EngineException");
    EXPECT_EQ(failureTypeName(std::make_exception_ptr(SubscriptionException(QStringLiteral("sub_fetch_failed")))),
              "SubscriptionException");
    EXPECT_EQ(failureTypeName(std::make_exception_ptr(std::runtime_error("x"))), "runtime_error");
    // Anything can be thrown, so the name must not depend on a common base class. A null pointer
    // holds no failure at all and still gets a printable answer.
    EXPECT_EQ(failureTypeName(std::make_exception_ptr(42)), "int");
    EXPECT_EQ(failureTypeName(nullptr), "unknown");
    // The thrown class, not the one it was caught as.
    std::exception_ptr caught;
    try {
        // Caught by reference to its base, the exception keeps its real type, and
        // current_exception refers to that same object. The name therefore has to come from the
        // object's type at run time and not from the type named in the handler.
        throw state::ProviderDisposedError("gone");
    } catch (const std::exception&) {
        caught = std::current_exception();
    }
    EXPECT_EQ(failureTypeName(caught), "ProviderDisposedError");
}

} // namespace
} // namespace tarvel
