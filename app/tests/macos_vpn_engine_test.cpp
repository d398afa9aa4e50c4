#include "base/clock.h"
#include "engine_test_support/standin_core.h"
#include "mihomo/mihomo_rest_client.h"
#include "platform/macos_vpn_engine.h"
#include "test_support/async.h"
#include "test_support/gate.h"
#include "vpn_engine/engine_exception.h"
#include "vpn_engine/engine_rest_exception.h"

#include <QDir>
#include <QTemporaryDir>
#include <coroutine>
#include <deque>
#include <gtest/gtest.h>

using namespace tarvel;
using namespace std::chrono_literals;
using tarvel::test::StandinCore;
using tarvel::test::StandinCoreOptions;

namespace {

// Keeps the controller on the given port and secret, so a core that loads the document stays
// reachable for the client that loaded it. The whole "tun" object is replaced, leaving just the
// enable flag. The same document serves as session, as base of the block configuration and as a
// session loaded without the engine.
Json sessionDoc(quint16 port, const QString& secret, bool tun = true) {
    Json doc = StandinCoreOptions::minimalConfig();
    doc["external-controller"] = "127.0.0.1:" + std::to_string(port);
    doc["secret"] = secret.toStdString();
    doc["tun"] = Json{{"enable", tun}};
    return doc;
}

// The installer's side, scripted: what is installed and how each step answers.
class FakeDaemon final : public MacosEngineDaemon {
  public:
    quint16 port = 0;
    bool isInstalled = false;
    bool isOutdated = false;
    // One of the words planFor is tested with: "missing", "unusable", "stale" or "pinned".
    // Together with isInstalled being false, the default makes a first connect install.
    QString coreState = QStringLiteral("missing");
    // A null pointer means the step succeeds. A set one is rethrown on each call until the test
    // clears it.
    std::exception_ptr installFailure;
    std::exception_ptr uninstallFailure;
    int installs = 0;
    int uninstalls = 0;
    QStringList lastNameservers;
    // Remembered so a test can check that the directory is gone after the install.
    QString stagingDir;

    QCoro::Task<QString> inspectCore() override {
        QString copy = coreState;
        co_return copy;
    }
    [[nodiscard]] bool installed() const override { return isInstalled; }
    [[nodiscard]] bool outdated() const override { return isOutdated; }
    QCoro::Task<QString> stageCore() override {
        // The process id keeps test processes that run at the same time out of each other's
        // directory.
        QString dir =
            QDir::temp().filePath(QStringLiteral("engine-staging-%1").arg(QCoreApplication::applicationPid()));
        QDir().mkpath(dir);
        stagingDir = dir;
        co_return dir;
    }
    // Counts the attempt before it can fail, so installs includes refused ones. Success changes
    // all three readings to what a healthy daemon reports, which makes the next connect plan no
    // install; a failure leaves them as they were.
    QCoro::Task<void> install(QString, QString) override {
        ++installs;
        if (installFailure) {
            std::rethrow_exception(installFailure);
        }
        isInstalled = true;
        isOutdated = false;
        coreState = QStringLiteral("pinned");
        co_return;
    }
    // A failure leaves isInstalled true, so the removal can be tried again. The core reading is
    // not touched in either case.
    QCoro::Task<void> uninstall() override {
        ++uninstalls;
        if (uninstallFailure) {
            std::rethrow_exception(uninstallFailure);
        }
        isInstalled = false;
        co_return;
    }
    QCoro::Task<void> cleanupLegacyUserTree() override { co_return; }
    [[nodiscard]] Json sessionConfig(Json, const QString& secret, const QStringList& nameservers,
                                     const Log&) const override {
        // The interface method is const but the list has to be recorded. The cast is valid because
        // the object itself is created non-const by make_shared.
        const_cast<FakeDaemon*>(this)->lastNameservers = nameservers;
        return sessionDoc(port, secret);
    }
};

// The DNS capture, scripted: a queue of outcomes (then "captured"), and an optional gate that
// holds an engage until opened.
class FakeCapture final : public MacosEngineDnsCapture {
  public:
    std::deque<QString> outcomes;
    int engages = 0;
    int releases = 0;
    int repairs = 0;
    bool captured = false;
    tarvel::test::Gate gate;

    // The attempt is counted before the gate, so engages includes one that is still held. The
    // outcome is taken after the gate, so a test may queue it while the call waits. With
    // {"setFailed"} queued, the first call answers "setFailed" and the next "captured".
    QCoro::Task<QString> engage() override {
        ++engages;
        auto waiting = gate.pass();
        co_await waiting;
        QString outcome = QStringLiteral("captured");
        if (!outcomes.empty()) {
            outcome = outcomes.front();
            outcomes.pop_front();
        }
        // Any other outcome also clears an earlier capture, as a failed re-capture would leave
        // nothing captured.
        captured = outcome == QLatin1String("captured");
        co_return outcome;
    }
    QCoro::Task<bool> release() override {
        ++releases;
        captured = false;
        co_return true;
    }
    QCoro::Task<void> repairIfStale() override {
        ++repairs;
        co_return;
    }
};

// Resolves to one fixed server, optionally held at the gate, and can report one network change
// through follow(). The change is delivered when the engine next calls follow(), not when the test
// sets it.
class FakeSessionDns final : public MacosEngineSessionDns {
  public:
    int follows = 0;
    std::optional<QStringList> changeOnNextFollow;
    tarvel::test::Gate gate;
    QCoro::Task<QStringList> resolve() override {
        auto waiting = gate.pass();
        co_await waiting;
        QStringList list{QStringLiteral("192.0.2.53")};
        co_return list;
    }
    QCoro::Task<void> follow(std::function<QCoro::Task<void>(QStringList)> apply,
                             std::function<bool()> isCurrent) override {
        ++follows;
        // The exchange empties the field before apply runs, so a change is handed over at most
        // once, even if apply throws. It is also used up when isCurrent() answers false, and then
        // apply is not called.
        if (auto change = std::exchange(changeOnNextFollow, std::nullopt); change && isCurrent()) {
            try {
                auto applying = apply(*change);
                // A failing apply ends here and follow() completes normally. Tests therefore have
                // to observe such a failure through the engine's status and log.
                co_await applying;
            } catch (...) {
            }
        }
    }
};

// A guard that holds the block until released or superseded (no timer: tests release by hand).
class SimpleGuard final : public MacosEngineTrafficBlock {
  public:
    SimpleGuard(MacosVpnEngineParts::Action load, MacosVpnEngineParts::Action handBack)
        : m_load(std::move(load)), m_handBack(std::move(handBack)) {}
    // Engaging an active block answers true without loading again, so blockLoads does not grow. A
    // load that throws becomes false and leaves the block inactive.
    QCoro::Task<bool> engage() override {
        if (m_active) {
            co_return true;
        }
        try {
            auto loading = m_load();
            co_await loading;
        } catch (...) {
            co_return false;
        }
        // Set after the load has finished, so active() does not report a block while its
        // configuration is still on the way.
        m_active = true;
        co_return true;
    }
    QCoro::Task<void> release(QString) override {
        if (!m_active) {
            co_return;
        }
        // Cleared before the hand-back is awaited: a second release arriving meanwhile returns at
        // once instead of handing back twice. If the hand-back throws, the block still counts as
        // released.
        m_active = false;
        try {
            auto handing = m_handBack();
            co_await handing;
        } catch (...) {
        }
    }
    // Drops the block without running the hand-back. The hand-back switches TUN off and releases
    // DNS, which would take down the session that has just replaced the block.
    void supersededByWorkingSession() override { m_active = false; }
    void dispose() override {}
    [[nodiscard]] bool active() const override { return m_active; }

  private:
    MacosVpnEngineParts::Action m_load;
    MacosVpnEngineParts::Action m_handBack;
    bool m_active = false;
};

class MacosVpnEngineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        StandinCoreOptions options;
        // The core starts with TUN off, so a later TUN-on reading must come from a configuration
        // loaded during the test.
        options.config["tun"] = Json{{"enable", false}};
        core = std::make_unique<StandinCore>(options);
        core->start();
        daemon->port = core->port();
    }
    // The engine is disposed while the core and the fakes still exist. Tests that never call
    // make() have no engine to dispose.
    void TearDown() override {
        if (engine) {
            tarvel::test::await(engine->dispose());
        }
    }

    // Builds the engine from the fixture's fakes and subscribes to its statuses. The fakes are
    // shared and the lambdas read the fixture's fields when called, so they can be rescripted
    // after this returns. Passing false leaves the engine without a DNS capture object.
    MacosVpnEngine& make(bool withCapture = true) {
        MacosVpnEngineParts parts;
        parts.daemon = daemon;
        parts.dnsCapture = withCapture ? capture : nullptr;
        parts.sessionDns = sessionDns;
        // The last three arguments are ignored, because SimpleGuard has no timer and reports
        // nothing on its own.
        parts.makeTrafficBlock = [](auto load, auto handBack, auto, auto, auto) {
            return std::make_unique<SimpleGuard>(std::move(load), std::move(handBack));
        };
        // A block is a session document with TUN still on and a single catch-all rule that rejects
        // traffic. For this reason tunOn() is true under a held block as well as under a session.
        // The counter shows how often the engine asked for a block.
        parts.buildBlockConfig = [this](const QStringList&, const QString&, const QStringList&, int port,
                                        const QString& secret, int) {
            ++blockLoads;
            Json doc = sessionDoc(static_cast<quint16>(port), secret);
            doc["rules"] = Json::array({"MATCH,REJECT"});
            return QString::fromStdString(doc.dump());
        };
        parts.isPlaceholder = [this](MihomoRestClient&) -> QCoro::Task<bool> {
            bool copy = placeholder;
            co_return copy;
        };
        // Passes the document to the core as it is, without first reading any routing state from
        // it.
        parts.reloadPreservingRouting = [](MihomoRestClient& client, Json config) -> QCoro::Task<void> {
            auto loading = client.loadConfig(QString::fromStdString(config.dump()));
            co_await loading;
        };
        MacosVpnEngine::Settings settings;
        settings.controllerPort = core->port();
        // Short enough for a loss to show up quickly, and the base for the 600 ms wait in the
        // health test, which spans about four intervals.
        settings.healthInterval = 150ms;
        settings.captureRetryPause = 10ms;
        settings.daemonWaitTries = 5;
        settings.daemonWaitPause = 20ms;
        settings.controllerWaitTries = 5;
        settings.controllerWaitPause = 20ms;
        settings.tunnelProbePause = 20ms;
        const QString secret = core->secret();
        engine = std::make_unique<MacosVpnEngine>(
            std::move(parts), [this](const QString& line) { logs << line; }, [](bool, bool) {},
            []() -> QCoro::Task<bool> { co_return false; },
            []() -> QCoro::Task<QStringList> { co_return QStringList{}; },
            [this, secret]() -> QCoro::Task<QString> {
                // Counted before a possible failure, so a refused read counts too.
                ++secretReads;
                if (secretFailure) {
                    std::rethrow_exception(secretFailure);
                }
                QString copy = secret;
                co_return copy;
            },
            settings);
        // Events arrive after the call that caused them, so tests spin the event loop before they
        // look at seen.
        statuses = engine->statusStream().listen([this](const EngineStatus& s) { seen.push_back(s); });
        return *engine;
    }

    // Asks the core rather than the engine, so it shows what was really loaded even when the
    // engine's status says otherwise.
    [[nodiscard]] bool tunOn() const { return core->state()["tun"].value("enable", false); }
    // Waits until the connect ends and lets its exception through, which is what the EXPECT_THROW
    // checks rely on.
    void connect() { tarvel::test::await(engine->connect(QStringLiteral("proxies: []"))); }
    static EngineStatus error(const char* code) { return {EngineState::error, QString::fromLatin1(code)}; }

    std::unique_ptr<StandinCore> core;
    std::shared_ptr<FakeDaemon> daemon = std::make_shared<FakeDaemon>();
    std::shared_ptr<FakeCapture> capture = std::make_shared<FakeCapture>();
    std::shared_ptr<FakeSessionDns> sessionDns = std::make_shared<FakeSessionDns>();
    bool placeholder = false;
    int blockLoads = 0;
    int secretReads = 0;
    std::exception_ptr secretFailure;
    QStringList logs;
    std::vector<EngineStatus> seen;
    // Declared after the core, the fakes and the fields its callbacks write to, so it is destroyed
    // before them. The subscription below it goes first of all.
    std::unique_ptr<MacosVpnEngine> engine;
    Subscription statuses;
};

TEST_F(MacosVpnEngineTest, FirstConnectInstallsCapturesStreamsAndDisconnectRestores) {
    auto& e = make();
    connect();
    EXPECT_EQ(e.status().state, EngineState::connected);
    EXPECT_EQ(daemon->installs, 1);
    // The engine removes the staging directory once the install is over.
    EXPECT_FALSE(QDir(daemon->stagingDir).exists());
    EXPECT_EQ(daemon->lastNameservers, QStringList{QStringLiteral("192.0.2.53")});
    EXPECT_TRUE(capture->captured);
    EXPECT_TRUE(tunOn());
    // Events come after the call that caused them.
    ASSERT_TRUE(tarvel::test::spinUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen[0].state, EngineState::connecting);
    EXPECT_EQ(seen[1].state, EngineState::connected);

    std::vector<Traffic> frames;
    auto sub = e.trafficStream().listen([&](const Traffic& t) { frames.push_back(t); });
    // The stream's socket may open after the connect returned.
    ASSERT_TRUE(tarvel::test::spinUntil([&] { return core->state()["trafficSockets"] == 1; }, 20s));
    // The frame is sent once the core reports an open traffic socket; sent earlier it could reach
    // no listener.
    core->call("POST", "/standin/traffic", Json{{"frames", Json::array({Json{{"up", 7}, {"down", 9}}})}});
    ASSERT_TRUE(tarvel::test::spinUntil([&] {
        return std::any_of(frames.begin(), frames.end(), [](const Traffic& t) { return t.up == 7 && t.down == 9; });
    }));

    // A second connect while connected does nothing and publishes nothing.
    connect();
    // Gives a wrongly published event time to arrive; without the wait the count below would prove
    // nothing.
    tarvel::test::spinFor(50ms);
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(daemon->installs, 1);

    tarvel::test::await(e.disconnect());
    EXPECT_EQ(e.status().state, EngineState::disconnected);
    EXPECT_FALSE(capture->captured);
    EXPECT_FALSE(tunOn());
    // One read covers the connect, the ignored second connect and the disconnect.
    EXPECT_EQ(secretReads, 1);
}

TEST_F(MacosVpnEngineTest, InstallPlanFollowsTheDaemonsReadings) {
    struct Case {
        bool installed;
        bool outdated;
        const char* core;
        CoreInstallPlan plan;
    };
    // The rows show the precedence: a helper that is absent or outdated needs a full install even
    // when the core reads "pinned". With a current helper the core decides, and "stale" alone
    // gives an upgrade, the plan that may fail without ending the connect.
    const Case cases[] = {
        {false, false, "pinned", CoreInstallPlan::install}, {true, true, "pinned", CoreInstallPlan::install},
        {true, false, "missing", CoreInstallPlan::install}, {true, false, "unusable", CoreInstallPlan::install},
        {true, false, "stale", CoreInstallPlan::upgrade},   {true, false, "pinned", CoreInstallPlan::none},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MacosVpnEngine::planFor(c.installed, c.outdated, QString::fromLatin1(c.core)), c.plan) << c.core;
    }
    EXPECT_EQ(toString(CoreInstallPlan::upgrade), QStringLiteral("CoreInstallPlan.upgrade"));
}

TEST_F(MacosVpnEngineTest, HealthyPinnedDaemonInstallsNothingAndOutdatedOneReinstalls) {
    daemon->isInstalled = true;
    daemon->coreState = QStringLiteral("pinned");
    auto& e = make();
    connect();
    EXPECT_EQ(daemon->installs, 0);
    tarvel::test::await(e.disconnect());

    // The readings are taken anew on each connect, so the changed flag counts for the second one
    // although the core is still "pinned".
    daemon->isOutdated = true;
    connect();
    EXPECT_EQ(daemon->installs, 1);
    EXPECT_TRUE(logs.contains(QStringLiteral("helper predates the root-owned tree — reinstalling")));
}

// An upgrade is optional because a usable core is already there: the refusal is logged and the
// connect goes on. The same refusal is fatal when nothing is installed, as the next test shows.
TEST_F(MacosVpnEngineTest, FailedUpgradeKeepsTheInstalledCore) {
    daemon->isInstalled = true;
    daemon->coreState = QStringLiteral("stale");
    // The second argument is the status that the expected log line prints as "http:1".
    daemon->installFailure = std::make_exception_ptr(EngineException(QStringLiteral("tun_privilege_denied"), 1));
    auto& e = make();
    connect();
    EXPECT_EQ(e.status().state, EngineState::connected);
    EXPECT_TRUE(logs.contains(QStringLiteral("installed core is not v1.19.31 — upgrading")));
    EXPECT_TRUE(logs.contains(QStringLiteral(
        "core upgrade failed (EngineException(tun_privilege_denied, http:1)) — keeping the installed core")));
}

// With nothing installed the plan is a full install, so its failure ends the connect before DNS is
// touched. An EngineException keeps its own code in the status; other exceptions are reported
// under one general code.
TEST_F(MacosVpnEngineTest, CancelledPromptEndsInErrorWithNothingCaptured) {
    daemon->installFailure = std::make_exception_ptr(EngineException(QStringLiteral("tun_privilege_denied"), 1));
    auto& e = make();
    EXPECT_THROW(connect(), EngineException);
    EXPECT_EQ(e.status(), error("tun_privilege_denied"));
    EXPECT_EQ(capture->engages, 0);

    // Any other install failure is "core_not_found".
    daemon->installFailure = std::make_exception_ptr(std::runtime_error("gzip"));
    EXPECT_THROW(connect(), EngineException);
    EXPECT_EQ(e.status(), error("core_not_found"));
}

// A failure without a code of its own (here an unreadable secret) reaches the caller as the
// engine failure its status names, and leaves nothing of the session behind.
TEST_F(MacosVpnEngineTest, AFailureWithoutACodeReachesTheCallerAsCoreStartFailed) {
    secretFailure = std::make_exception_ptr(std::runtime_error("keychain locked"));
    auto& e = make();
    // Stays empty if the connect does not throw at all, so the comparison below fails in that case
    // too.
    std::optional<QString> code;
    try {
        connect();
    } catch (const EngineException& failure) {
        code = failure.code();
    } catch (...) {
        ADD_FAILURE() << "the connect failed with something other than an EngineException";
    }
    EXPECT_EQ(code, std::optional<QString>(QStringLiteral("core_start_failed")));
    EXPECT_EQ(e.status(), error("core_start_failed"));
    EXPECT_EQ(capture->engages, 0);
    EXPECT_FALSE(tunOn());

    // The reader answers again: the next connect goes through.
    secretFailure = nullptr;
    connect();
    EXPECT_EQ(e.status().state, EngineState::connected);
}

TEST_F(MacosVpnEngineTest, ResolverNeverReadyRetriesThreeTimesThenStops) {
    daemon->isInstalled = true;
    daemon->coreState = QStringLiteral("pinned");
    // Four entries match one first attempt plus three retries. A fifth attempt would find the
    // queue empty, get "captured" and let the connect succeed, so the test also catches one retry
    // too many.
    capture->outcomes = {"resolverNotReady", "resolverNotReady", "resolverNotReady", "resolverNotReady"};
    auto& e = make();
    EXPECT_THROW(connect(), EngineException);
    EXPECT_EQ(e.status(), error("dns_capture_failed"));
    EXPECT_EQ(capture->engages, 4);
    EXPECT_EQ(logs.filter(QStringLiteral("dns capture: resolver is not ready; retrying (")),
              (QStringList{QStringLiteral("dns capture: resolver is not ready; retrying (1/4)"),
                           QStringLiteral("dns capture: resolver is not ready; retrying (2/4)"),
                           QStringLiteral("dns capture: resolver is not ready; retrying (3/4)")}));
    // By the time DNS is captured the session is already loaded with TUN on, so giving up has to
    // switch it off again.
    EXPECT_FALSE(tunOn());
}

TEST_F(MacosVpnEngineTest, DroppedTunnelHoldsTheBlockAndKeepsDns) {
    auto& e = make();
    connect();
    // Switches TUN off in the core behind the engine's back; the engine notices through its
    // periodic health read.
    core->call("POST", "/standin/tun", Json{{"enable", false}});
    ASSERT_TRUE(tarvel::test::spinUntil([&] { return e.status().state == EngineState::error; }));
    EXPECT_EQ(e.status(), error("tunnel_dropped"));
    EXPECT_TRUE(e.trafficBlocked());
    EXPECT_EQ(blockLoads, 1);
    // DNS stays captured while the block holds and is released together with it further down.
    EXPECT_TRUE(capture->captured);
    EXPECT_TRUE(logs.contains(QStringLiteral("macos engine: session lost (tunnel_dropped)")));

    tarvel::test::await(e.releaseTrafficBlock(QStringLiteral("test")));
    EXPECT_FALSE(e.trafficBlocked());
    EXPECT_FALSE(capture->captured);
    // The block's own configuration has TUN on, so this shows that the hand-back switched it off.
    EXPECT_FALSE(tunOn());
}

TEST_F(MacosVpnEngineTest, OneFailedHealthReadLosesNothingTwoLoseTheSession) {
    auto& e = make();
    connect();
    // The last argument limits the override to one answer. Without it, as in the second half, the
    // override stays until it is cleared.
    core->overrideAnswer("GET", "/configs", 500, "{}", 1);
    // At a 150 ms interval this leaves room for about four reads: the first fails, and a later
    // success must reset the count.
    tarvel::test::spinFor(600ms);
    EXPECT_EQ(e.status().state, EngineState::connected);

    core->overrideAnswer("GET", "/configs", 500, "{}");
    ASSERT_TRUE(tarvel::test::spinUntil([&] { return e.status().state == EngineState::error; }));
    EXPECT_EQ(e.status(), error("controller_unreachable"));
    // Unlike a dropped tunnel, an unreachable controller leads to no block, and DNS is given back.
    EXPECT_FALSE(e.trafficBlocked());
    EXPECT_FALSE(capture->captured);
}

TEST_F(MacosVpnEngineTest, FollowerFailureToRecaptureStopsTheSession) {
    auto& e = make();
    connect();
    // The connect above already had its capture from an empty queue, so this outcome goes to the
    // re-capture after the network change. The next follow() hands the new list to the engine,
    // which builds a configuration from it, tries to capture again and gets "setFailed".
    capture->outcomes = {"setFailed"};
    sessionDns->changeOnNextFollow = QStringList{QStringLiteral("198.51.100.1")};
    ASSERT_TRUE(tarvel::test::spinUntil([&] { return e.status().state == EngineState::error; }));
    EXPECT_EQ(e.status(), error("dns_capture_failed"));
    EXPECT_TRUE(logs.contains(QStringLiteral("macos engine: DNS capture was not re-established after the network "
                                             "refresh (setFailed); stopping the session")));
    EXPECT_EQ(daemon->lastNameservers, QStringList{QStringLiteral("198.51.100.1")});
}

TEST_F(MacosVpnEngineTest, AdoptTakesOverARunningSession) {
    // Loads the session directly, so the engine finds it running without having started it. A
    // status below 300 means the core accepted it.
    ASSERT_LT(core->loadConfig(sessionDoc(core->port(), core->secret())), 300);
    auto& e = make();
    const bool adopted = tarvel::test::await(e.adopt(std::nullopt));
    EXPECT_TRUE(adopted);
    EXPECT_EQ(e.status().state, EngineState::connected);
    EXPECT_TRUE(capture->captured);
    EXPECT_TRUE(logs.contains(QStringLiteral("macos engine: adopted a session with no config known — it will not "
                                             "follow the network until the next connect")));
    // With a session already held, adopting again just answers true.
    const bool again = tarvel::test::await(e.adopt(QStringLiteral("x")));
    EXPECT_TRUE(again);
}

TEST_F(MacosVpnEngineTest, AdoptReleasesAPlaceholderAndRepairsWithTunOff) {
    core->loadConfig(sessionDoc(core->port(), core->secret()));
    // TUN is on, as with a real session, but the core's state is reported as a placeholder.
    // Adopting must therefore switch it off and answer false instead of taking it over.
    placeholder = true;
    auto& e = make();
    EXPECT_FALSE(tarvel::test::await(e.adopt(QStringLiteral("x"))));
    EXPECT_FALSE(tunOn());
    EXPECT_EQ(capture->repairs, 1);
    EXPECT_TRUE(logs.contains(QStringLiteral("macos engine: releasing the existing fail-closed placeholder")));

    // TUN off: nothing to adopt, a stale capture is repaired.
    EXPECT_FALSE(tarvel::test::await(e.adopt(QStringLiteral("x"))));
    EXPECT_EQ(capture->repairs, 2);
    EXPECT_EQ(e.status().state, EngineState::disconnected);

    // A core that does not answer runs no session either: the capture is repaired all the same.
    core->overrideAnswer("GET", "/configs", 500, "{}");
    EXPECT_FALSE(tarvel::test::await(e.adopt(QStringLiteral("x"))));
    EXPECT_EQ(capture->repairs, 3);
    EXPECT_EQ(e.status().state, EngineState::disconnected);
}

TEST_F(MacosVpnEngineTest, ReleaseDuringConnectDoesNotHandTheNewSessionBack) {
    auto& e = make();
    connect();
    core->call("POST", "/standin/tun", Json{{"enable", false}});
    ASSERT_TRUE(tarvel::test::spinUntil([&] { return e.trafficBlocked(); }));

    // Closed after the first connect, so the second one is caught while capturing DNS. Its session
    // is loaded by then and TUN is on, while the old block still counts as active.
    capture->gate.close();
    auto connecting = e.connect(QStringLiteral("proxies: []"));
    ASSERT_TRUE(tarvel::test::spinUntil([&] { return capture->gate.reached(); }));
    // The release may drop the block but must not run its full hand-back, which would switch off
    // the new session's TUN and release DNS. The count taken here reveals such an extra release.
    const int releasesBefore = capture->releases;
    tarvel::test::await(e.releaseTrafficBlock(QStringLiteral("kill switch off")));
    EXPECT_TRUE(tunOn());
    EXPECT_EQ(capture->releases, releasesBefore);
    capture->gate.open();
    tarvel::test::await(std::move(connecting));
    EXPECT_EQ(e.status().state, EngineState::connected);
    EXPECT_TRUE(tunOn());
    EXPECT_TRUE(capture->captured);
}

TEST_F(MacosVpnEngineTest, ReleaseDuringAFailingConnectHandsTheNetworkBackInFull) {
    auto& e = make();
    connect();
    core->call("POST", "/standin/tun", Json{{"enable", false}});
    ASSERT_TRUE(tarvel::test::spinUntil([&] { return e.trafficBlocked(); }));

    // The hand-back comes before the connect loads its configuration; the connect then fails
    // with TUN on (the controller never answers).
    sessionDns->gate.close();
    auto connecting = e.connect(QStringLiteral("proxies: []"));
    ASSERT_TRUE(tarvel::test::spinUntil([&] { return sessionDns->gate.reached(); }));
    tarvel::test::await(e.releaseTrafficBlock(QStringLiteral("kill switch off")));
    // Put in place before the gate opens, so none of the connect's controller checks can succeed.
    // With no count given it lasts until clearOverrides().
    core->overrideAnswer("GET", "/version", 500, "{}");
    sessionDns->gate.open();
    EXPECT_THROW(tarvel::test::await(std::move(connecting)), EngineException);
    core->clearOverrides();
    EXPECT_EQ(e.status(), error("controller_unreachable"));
    EXPECT_FALSE(e.trafficBlocked());
    EXPECT_FALSE(capture->captured);
    // The block was already released, so nothing else is left to switch TUN off: the failing
    // connect has to do it itself.
    EXPECT_FALSE(tunOn());
}

// The user's Disconnect (or a Quit) while a connect is under way: the connect gives way at its next
// wait instead of bringing the session up first, and the disconnect leaves nothing on.
TEST_F(MacosVpnEngineTest, ADisconnectDuringAConnectWithdrawsItAndLeavesNothingUp) {
    auto& e = make();
    capture->gate.close();
    auto connecting = e.connect(QStringLiteral("proxies: []"));
    ASSERT_TRUE(tarvel::test::spinUntil([&] { return capture->gate.reached(); }));
    ASSERT_TRUE(tunOn());
    // Started but not awaited while the connect is still held. The task runs up to its first wait
    // at once, so the request is known before the gate opens; awaiting it here could block on the
    // held connect.
    auto disconnecting = e.disconnect();
    capture->gate.open();
    // A withdrawn connect ends normally, without an exception, and the status list below shows
    // neither "connected" nor an error.
    tarvel::test::await(std::move(connecting));
    tarvel::test::await(std::move(disconnecting));
    EXPECT_EQ(e.status().state, EngineState::disconnected);
    ASSERT_TRUE(tarvel::test::spinUntil([&] { return seen.size() >= 2; }));
    EXPECT_EQ(seen, (std::vector<EngineStatus>{{EngineState::connecting, std::nullopt},
                                               {EngineState::disconnected, std::nullopt}}));
    EXPECT_FALSE(tunOn());
    EXPECT_FALSE(capture->captured);
    EXPECT_TRUE(logs.contains(QStringLiteral("macos engine: the connect was withdrawn by a disconnect")));
}

// The application's own restore of a lost session fails: the block it was to replace holds on (the
// session configuration had already taken its place in the core, so it is loaded again).
TEST_F(MacosVpnEngineTest, AFailedRestoreUnderAHeldBlockKeepsTrafficHeld) {
    auto& e = make();
    connect();
    core->call("POST", "/standin/tun", Json{{"enable", false}});
    ASSERT_TRUE(tarvel::test::spinUntil([&] { return e.trafficBlocked(); }));
    ASSERT_EQ(blockLoads, 1);

    // The new session was loaded, then its DNS could not be captured (its TUN goes off).
    capture->outcomes = {"setFailed"};
    EXPECT_THROW(tarvel::test::await(e.connect(QStringLiteral("proxies: []"))), EngineException);
    EXPECT_EQ(e.status(), error("dns_capture_failed"));
    EXPECT_TRUE(e.trafficBlocked());
    // The first load came from the lost tunnel and the second from the failed restore.
    EXPECT_EQ(blockLoads, 2);
    // TUN is on because of the reloaded block, not because the session survived.
    EXPECT_TRUE(tunOn());
    EXPECT_TRUE(logs.contains(QStringLiteral("macos engine: the session was not restored; traffic stays held")));

    // The user's own Disconnect lifts it.
    tarvel::test::await(e.disconnect());
    EXPECT_FALSE(e.trafficBlocked());
    EXPECT_FALSE(tunOn());
}

TEST_F(MacosVpnEngineTest, FailedRemovalPromptStillEndsDisconnectedWithTunOff) {
    auto& e = make();
    connect();
    daemon->uninstallFailure = std::make_exception_ptr(EngineException(QStringLiteral("tun_privilege_denied"), 1));
    // The session is ended before the removal is attempted, so a refused prompt still leaves the
    // engine disconnected with TUN off and DNS released.
    EXPECT_THROW(tarvel::test::await(e.removeHelper()), EngineException);
    EXPECT_EQ(e.status().state, EngineState::disconnected);
    EXPECT_FALSE(tunOn());
    EXPECT_FALSE(capture->captured);
    EXPECT_TRUE(logs.contains(QStringLiteral("removing privileged helper (admin prompt)")));
    EXPECT_FALSE(logs.contains(QStringLiteral("privileged helper removed")));

    daemon->uninstallFailure = nullptr;
    // Works without a session, which the failed attempt has already ended.
    tarvel::test::await(e.removeHelper());
    EXPECT_TRUE(logs.contains(QStringLiteral("privileged helper removed")));
}

TEST_F(MacosVpnEngineTest, SessionOperationsNeedASession) {
    auto& e = make(false);
    // Returns the REST failure, or nothing if the task completes. An exception of another type is
    // not caught here and fails the test.
    const auto failureOf = [](QCoro::Task<void> task) -> std::optional<EngineRestException> {
        try {
            tarvel::test::await(std::move(task));
        } catch (const EngineRestException& rest) {
            return rest;
        }
        return std::nullopt;
    };
    const std::optional<EngineRestException> noSession =
        failureOf(e.selectNode(QStringLiteral("g"), QStringLiteral("n")));
    ASSERT_TRUE(noSession.has_value());
    EXPECT_EQ(noSession->code(), QStringLiteral("controller_unreachable"));
    // No HTTP status, as there is no session whose controller could have answered.
    EXPECT_EQ(noSession->httpStatus(), std::nullopt);
    const std::optional<EngineRestException> noMode = failureOf(e.setRoutingMode(RoutingMode::global, true));
    ASSERT_TRUE(noMode.has_value());
    EXPECT_EQ(noMode->httpStatus(), std::nullopt);
    EXPECT_THROW(tarvel::test::await(e.currentRoutingMode()), EngineException);
    tarvel::test::spinFor(50ms);
    EXPECT_TRUE(seen.empty()); // none of these publishes a status
    EXPECT_FALSE(tarvel::test::await(e.proxies()).has_value());
    EXPECT_TRUE(e.logStream(CoreLogLevel::info).isClosed());
    // Without a capture object a session runs and counts as captured; disconnect without a
    // session still switches TUN off.
    connect();
    EXPECT_EQ(e.status().state, EngineState::connected);
    EXPECT_EQ(tarvel::test::await(e.currentRoutingMode()), RoutingMode::rule);
    tarvel::test::await(e.disconnect());
    // Turns TUN on without the engine's knowledge, so the disconnect that follows runs with no
    // session and must still switch it off.
    core->loadConfig(sessionDoc(core->port(), core->secret()));
    tarvel::test::await(e.disconnect());
    EXPECT_FALSE(tunOn());
    EXPECT_EQ(e.status().state, EngineState::disconnected);
}

TEST_F(MacosVpnEngineTest, NoLogLineHoldsTheSecret) {
    daemon->isInstalled = true;
    daemon->coreState = QStringLiteral("stale");
    // Puts the secret inside an error text that the engine logs. A "stale" core makes this an
    // upgrade, so the failure is logged and the connect goes on, and the dropped tunnel afterwards
    // adds the lines of a lost session.
    daemon->installFailure = std::make_exception_ptr(
        std::runtime_error(("ws://127.0.0.1/traffic?token=" + core->secret().toStdString()).c_str()));
    auto& e = make();
    connect();
    core->call("POST", "/standin/tun", Json{{"enable", false}});
    ASSERT_TRUE(tarvel::test::spinUntil([&] { return e.status().state == EngineState::error; }));
    // On an empty log the loop below would pass without checking anything.
    ASSERT_FALSE(logs.isEmpty());
    for (const auto& line : logs) {
        EXPECT_FALSE(line.contains(core->secret())) << line.toStdString();
    }
    // The exact line proves that the secret was masked and the rest of the message kept, rather
    // than the line being dropped.
    EXPECT_TRUE(logs.contains(
        QStringLiteral("core upgrade failed (ws://127.0.0.1/traffic?token=<secret>) — keeping the installed core")));
}

} // namespace
