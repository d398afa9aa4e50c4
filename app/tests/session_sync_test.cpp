// The session synchroniser: the application's one exit (quit flow, its limits and the hand-back of
// the DNS on a temporary Mac), the termination signal in a process of its own, and the two watches
// that tell the user about a silent exit and a hold that ended without the tunnel.

#include "app_test_support/macos_host_fixture.h"
#include "base/detached.h"
#include "data/session/connection_providers.h"
#include "data/settings/locale_notifier.h"
#include "data/logs/log_notifier.h"
#include "data/subscriptions/subscription_providers.h"
#include "lifecycle/app_exit.h"
#include "lifecycle/session_sync.h"
#include "platform/macos_dns_capture.h"
#include "provider_graph_fixture.h"
#include "test_support/gate.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

#include <csignal>

namespace tarvel {
namespace {

using namespace std::chrono_literals;

// The smallest profile the tests need: one node and one rule that sends everything to it. The
// server address comes from a range reserved for documentation, so it names no real host.
const QString kConfig = QStringLiteral(
    "proxies:\n"
    "  - {name: n1, type: ss, server: 192.0.2.1, port: 443, cipher: aes-128-gcm, password: x}\n"
    "rules:\n"
    "  - MATCH,n1\n");

/// Entries of the application log with that message start, oldest first.
std::vector<LogEntry> entriesStartingWith(state::ProviderContainer& container, const QString& start) {
    std::vector<LogEntry> found;
    for (const LogEntry& e : container.read(logStoreProvider)) {
        if (e.message.startsWith(start)) {
            found.push_back(e);
        }
    }
    return found;
}

/// The engine calls that change the session or the host, in order (probes of the exit left out).
QStringList effects(const test::ScriptedVpnEngine& engine) {
    // Only these four names pass the filter, so a test can compare the whole sequence without
    // being upset by other engine calls.
    QStringList names;
    for (const QString& name : engine.callNames()) {
        if (name == QLatin1String("releaseTrafficBlock") || name == QLatin1String("disconnect") ||
            name == QLatin1String("connect") || name == QLatin1String("adopt")) {
            names << name;
        }
    }
    return names;
}

// Selects by event code, not by message, so the watches can be checked in either language.
std::vector<LogEntry> events(state::ProviderContainer& container, const char* code) {
    std::vector<LogEntry> found;
    for (const LogEntry& e : container.read(logStoreProvider)) {
        if (e.eventCode == QString::fromLatin1(code)) {
            found.push_back(e);
        }
    }
    return found;
}

/// A stand-in Mac whose Wi-Fi DNS this application captured: the service points at loopback and
/// the backup holds what it had before.
void captureWifiDns(test::MacosHostFixture& host) {
    host.setNetwork({{"services",
                      {{{"name", "Wi-Fi"},
                        {"enabled", true},
                        {"device", "en0"},
                        {"manual", {"127.0.0.1"}},
                        {"dhcp", {"192.168.1.1"}}}}}});
    const QString backup = MacosDnsCapture::defaultBackupFile(host.settings());
    QDir().mkpath(QFileInfo(backup).path());
    QFile file(backup);
    // A failed ASSERT returns from this helper only; the calling test carries on and fails later
    // at its own checks.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The backup maps a service name to the servers it had before. Handing the DNS back must
    // restore this list, which the tests then read as the service's manual servers.
    file.write(R"({"Wi-Fi":["192.168.1.1"]})");
}

class SessionSyncTest : public test::ProviderGraphTest {
protected:
    // The exit request is remembered for the whole process, so it is cleared before and after each
    // test. Quitting only raises a counter, which keeps the test process alive.
    SessionSyncTest() {
        resetAppExitForTests();
        setAppQuitForTests([this] { ++quits; });
    }
    // The synchroniser goes first, while the graph it was given still exists. The quit callback is
    // then removed because it captures this fixture.
    ~SessionSyncTest() override {
        sync.reset();
        setAppQuitForTests({});
        resetAppExitForTests();
    }

    /// The graph on the stand-in Mac, with the synchroniser mounted over signals of the test's own.
    void mount(std::vector<state::Override> extra = {}) {
        extra.push_back(macosPlatformSettingsProvider.overrideWithValue(host.settings()));
        make(std::move(extra));
        // The synchroniser gets a stream in place of the real signal and a callback that records
        // the exit status in place of ending the process.
        sync = std::make_unique<SessionSync>(*container, TerminationSetup{{{QStringLiteral("SIGTERM"), term.stream()}},
                                                                           [this](int status) { exits.push_back(status); }});
    }

    /// Ends one case of a table: the graph's queued settings writes land before the next case
    /// writes its own settings.
    void endCase() {
        // The order matters: the synchroniser uses the container, and the store has to be fetched
        // before the container is disposed.
        sync.reset();
        auto store = container->read(appSettingsStoreProvider);
        container->dispose();
        // An empty change queues up behind the writes already waiting, so once it finishes they
        // have finished too.
        test::await(store->change([](Json&) {}));
        container.reset();
    }

    void connectSession() {
        auto controller = test::await(container->future(connectionControllerProvider));
        test::await(controller->connect(kConfig, RoutingMode::rule));
        // The connected flag is a provider of its own, so the test waits for it to turn true
        // instead of relying on connect() having returned.
        ASSERT_TRUE(test::spinUntil([&] { return container->read(isConnectedProvider); }));
    }

    test::MacosHostFixture host;
    StreamController<QString> term;
    std::vector<int> exits;
    int quits = 0;
    std::unique_ptr<SessionSync> sync;
};

TEST_F(SessionSyncTest, QuitHandsTheDnsAndTheBlockBackThenDisconnectsThenExits) {
    captureWifiDns(host);
    mount();
    connectSession();
    engine->setTrafficBlocked(true);
    // Holding the disconnect stops the quit flow halfway, so the state of the host can be
    // inspected before the exit.
    engine->hold(QStringLiteral("disconnect"));
    // Drops the calls made while connecting; the sequence compared below then belongs to the quit
    // alone.
    engine->clearCalls();

    requestAppExit();
    // The clock never moves: the flow goes on only because the hand-back ended.
    ASSERT_TRUE(test::spinUntil([&] { return engine->waiting(QStringLiteral("disconnect")) == 1; }, 30s));
    // The disconnect is still being held here, so finding the old servers restored and the backup
    // file gone proves that the DNS is handed back before the session is taken down.
    EXPECT_EQ(host.manualServers(QStringLiteral("Wi-Fi")), QStringList{"192.168.1.1"});
    EXPECT_FALSE(QFileInfo::exists(MacosDnsCapture::defaultBackupFile(host.settings())));
    EXPECT_EQ(effects(*engine), (QStringList{"releaseTrafficBlock", "disconnect"}));
    EXPECT_EQ(engine->callsOf(QStringLiteral("releaseTrafficBlock")).front().arguments,
              QStringList{"the app is quitting"});
    EXPECT_EQ(quits, 0) << "the exit waits for the disconnect";

    engine->release(QStringLiteral("disconnect"));
    ASSERT_TRUE(test::spinUntil([&] { return quits == 1; }));
    EXPECT_TRUE(exits.empty()) << "an exit request never ends the process by itself";

    // One exit per process: a second request (the window's close after the quit) does nothing.
    requestAppExit();
    // Gives a wrongly repeated exit time to show itself before the counts are checked.
    test::spinFor(20ms);
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(engine->callCount(QStringLiteral("disconnect")), 1);
}

TEST_F(SessionSyncTest, QuitWithAnEngineThatCannotBeBuiltStillHandsTheDnsBackAndExits) {
    captureWifiDns(host);
    mount({engineProvider.overrideWith([](state::Ref) -> QCoro::Task<std::shared_ptr<VpnEngine>> {
        throw std::runtime_error("no engine on this host");
        // Never reached, but it makes the lambda a coroutine: the exception is then stored in the
        // task and surfaces when the task is awaited, not when the lambda is called.
        co_return std::shared_ptr<VpnEngine>();
    })});

    requestAppExit();
    ASSERT_TRUE(test::spinUntil([&] { return quits == 1; }, 30s));
    EXPECT_EQ(host.manualServers(QStringLiteral("Wi-Fi")), QStringList{"192.168.1.1"});
    // The override replaced the provider, so the fixture's own engine was never handed out and
    // must have seen no call.
    EXPECT_TRUE(engine->calls().empty());
}

// Neither a hung hand-back nor a hung core keeps the application open: each wait has its limit.
TEST_F(SessionSyncTest, AHungReleaseOrAHungDisconnectStillExitsAtItsLimit) {
    struct Case {
        const char* name;
        const char* held;
        Duration limit;
        const char* logged;
    };
    // Each row holds one engine call and gives the time the quit may spend on it. Only the
    // disconnect row expects a line in the log; the release row instead checks that the flow goes
    // on to disconnect.
    const Case cases[] = {
        {"release", "releaseTrafficBlock", 5s, nullptr},
        {"disconnect", "disconnect", 20s, "Quit: the disconnect did not finish within 20 s; exiting without it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this reset the second row's exit request would count as a repeat of the first
        // and do nothing.
        resetAppExitForTests();
        quits = 0;
        // Each row gets a fresh engine, because holds and recorded calls belong to the engine
        // object and would carry over.
        engine = std::make_shared<test::ScriptedVpnEngine>();
        mount();
        connectSession();
        engine->setTrafficBlocked(true);
        engine->hold(QString::fromLatin1(c.held));

        requestAppExit();
        // The clock moves only once the held call has been entered; time added earlier would not
        // count towards its limit.
        ASSERT_TRUE(test::spinUntil([&] { return engine->waiting(QString::fromLatin1(c.held)) == 1; }));
        // Tests both sides of the limit: for the release, 4999 ms pass without an exit, and the
        // one millisecond added below makes 5000 and lets the flow go on.
        clock->advance(c.limit - 1ms);
        test::spinFor(20ms);
        EXPECT_EQ(quits, 0);
        clock->advance(1ms);
        ASSERT_TRUE(test::spinUntil([&] { return quits == 1; }));
        if (c.logged) {
            const auto lines = entriesStartingWith(*container, QString::fromLatin1(c.logged));
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].level, LogLevel::warning);
            EXPECT_EQ(lines[0].category, std::optional<QString>(QStringLiteral("vpn")));
        } else {
            // Past the hung release the session is still disconnected.
            EXPECT_EQ(engine->callCount(QStringLiteral("disconnect")), 1);
        }
        // Lets the held call return while the graph still exists, so nothing is left suspended in
        // it when the case is torn down.
        engine->release(QString::fromLatin1(c.held));
        test::spinFor(20ms);
        endCase();
    }
}

TEST_F(SessionSyncTest, AnEngineThatNeverFinishesBuildingDoesNotHoldUpTheExit) {
    test::Gate building;
    building.close();
    // A copy of the pointer goes into the override, whereas the gate is captured by reference and
    // must live until the build has finished.
    std::shared_ptr<VpnEngine> late = engine;
    mount({engineProvider.overrideWith([&building, late](state::Ref) -> QCoro::Task<std::shared_ptr<VpnEngine>> {
        co_await building.pass();
        co_return late;
    })});
    requestAppExit();
    test::spinFor(20ms);
    EXPECT_EQ(quits, 0);
    // Waiting for the engine to be built is limited as well: after these 5 s the flow gives up on
    // it and exits.
    clock->advance(5s);
    ASSERT_TRUE(test::spinUntil([&] { return quits == 1; }));
    // Finishes the late build while the gate is still in scope.
    building.open();
    test::spinFor(10ms);
}

TEST_F(SessionSyncTest, WithoutAMountedSynchroniserTheExitIsImmediateAndUnmountingUnregisters) {
    mount();
    // Destroying the synchroniser takes its quit flow out of the exit, so the request goes
    // straight to the quit callback and the engine is not touched.
    sync.reset();
    requestAppExit();
    ASSERT_TRUE(test::spinUntil([&] { return quits == 1; }));
    EXPECT_TRUE(engine->calls().empty());
}

TEST_F(SessionSyncTest, TheHostsQuitRequestBecomesAnExitRequest) {
    mount();
    // Held in a local so that the routing object is gone before the next test uses the shared
    // application object.
    std::unique_ptr<QObject> routing(routeAppQuitRequests(*QCoreApplication::instance()));
    QEvent quit(QEvent::Quit);
    // sendEvent delivers synchronously, so the event's accepted flag and the exit request can be
    // checked on the next lines without spinning.
    QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
    EXPECT_FALSE(quit.isAccepted()) << "the host must not end the application meanwhile";
    EXPECT_TRUE(appExitRequested());
    ASSERT_TRUE(test::spinUntil([&] { return quits == 1; }));
}

TEST_F(SessionSyncTest, QuitWhileTheSessionIsStillConnectingTakesItDownBeforeTheExit) {
    mount();
    // With the connect held, the engine stays in the connecting state for as long as the test
    // needs.
    engine->holdConnect();
    auto controller = test::await(container->future(connectionControllerProvider));
    // Run detached because the connect cannot finish while it is held; awaiting it here would
    // never return.
    startDetached(controller->connect(kConfig, RoutingMode::rule), QStringLiteral("test connect"));
    ASSERT_TRUE(test::spinUntil([&] { return container->read(engineStateProvider) == EngineState::connecting; }));
    engine->hold(QStringLiteral("disconnect"));
    engine->clearCalls();

    requestAppExit();
    ASSERT_TRUE(test::spinUntil([&] { return engine->waiting(QStringLiteral("disconnect")) == 1; }, 30s));
    EXPECT_EQ(quits, 0) << "the exit waits for the disconnect";
    engine->release(QStringLiteral("disconnect"));
    ASSERT_TRUE(test::spinUntil([&] { return quits == 1; }));
    // Lets the detached connect end within the test, while the objects it uses still exist.
    engine->releaseConnect();
    test::spinFor(20ms);
}

TEST_F(SessionSyncTest, ASignalHandsTheHostBackWithTheKilledReasonThenDisconnectsAsAQuitDoes) {
    mount();
    connectSession();
    EXPECT_TRUE(sync->guarded());
    engine->setTrafficBlocked(true);
    engine->clearCalls();
    // The signal is played through the stream, so the handling runs inside the test process
    // without a real SIGTERM.
    term.add(QStringLiteral("SIGTERM"));
    ASSERT_TRUE(test::spinUntil([&] { return exits.size() == 1; }));
    // This path ends through the exit callback with status 0 and leaves the quit counter at 0, the
    // reverse of an exit request, which raises the counter and records no status.
    EXPECT_EQ(exits, std::vector<int>{0});
    // The core keeps no session with TUN on after the process is gone.
    EXPECT_EQ(effects(*engine), (QStringList{"releaseTrafficBlock", "disconnect"}));
    EXPECT_EQ(engine->callsOf(QStringLiteral("releaseTrafficBlock")).front().arguments,
              QStringList{"the app is being killed"});
    EXPECT_EQ(quits, 0);
    const auto lines = entriesStartingWith(*container, QStringLiteral("termination guard: SIGTERM"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].category, std::optional<QString>(QStringLiteral("core")));
}

// --- the watches

const state::StateProvider<std::optional<bool>> testExitAnswers("testExitAnswers", [](state::Ref) {
    return std::optional<bool>();
});
// Together with testExitAnswers this replaces what the watches observe, so a test can set the
// engine state without running a session.
const state::StateProvider<EngineState> testEngineState("testEngineState",
                                                       [](state::Ref) { return EngineState::connected; });

class SessionSyncWatches : public SessionSyncTest {
protected:
    void mountWatched(const char* locale = "en") {
        // Written before the graph is built, so that the locale loaded from the settings is the
        // requested one.
        folder.writeJson(QStringLiteral("app_settings.json"), {{"locale", locale}});
        mount({exitAnswersProvider.overrideWith([](state::Ref ref) { return ref.watch(testExitAnswers); }),
               engineStateProvider.overrideWith([](state::Ref ref) { return ref.watch(testEngineState); })});
        test::await(container->future(localeProvider));
    }
};

TEST_F(SessionSyncWatches, ASilentExitIsToldOnlyWhenTheAnswersTurnFalseFromTrueOrNone) {
    struct Case {
        const char* name;
        std::vector<std::optional<bool>> values;
        std::size_t notices;
    };
    // What counts is a turn to false, not the value itself. {false, false} tells the user once,
    // while {false, none, false} tells twice, because the gap without an answer arms the watch
    // again.
    const Case cases[] = {
        {"none to false", {false}, 1},
        {"true to false", {true, false}, 1},
        {"false, then true again", {false, true}, 1},
        {"false to false", {false, false}, 1},
        {"false, none, false", {false, std::nullopt, false}, 2},
        {"only true", {true}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mountWatched();
        for (const auto& value : c.values) {
            // The values are set back to back with no pause between them, and each step must still
            // be seen as a change of its own.
            container->notifier(testExitAnswers)->set(value);
        }
        test::spinFor(10ms);
        const auto notices = events(*container, "exitSilent");
        ASSERT_EQ(notices.size(), c.notices);
        if (!notices.empty()) {
            EXPECT_EQ(notices[0].message,
                      "The server is not answering. The tunnel is up, but nothing is getting through it.");
            EXPECT_EQ(notices[0].level, LogLevel::error);
        }
        endCase();
    }
}

TEST_F(SessionSyncWatches, AHoldThatEndsIsToldUnprotectedOnlyWhileTheEngineIsInError) {
    struct Case {
        const char* name;
        EngineState state;
        std::vector<bool> blocked;
        std::size_t notices;
    };
    // A notice needs both the change from held to lifted and the error state. Lifting the hold
    // while connected is silent, and so is an error during which the hold stays on.
    const Case cases[] = {
        {"held, then lifted in error", EngineState::error, {true, false}, 1},
        {"held, then lifted while connected", EngineState::connected, {true, false}, 0},
        {"held only", EngineState::error, {true}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mountWatched("ru");
        // Set before the hold is toggled, because the state that matters is the one in force when
        // the hold ends.
        container->notifier(testEngineState)->set(c.state);
        for (bool value : c.blocked) {
            container->notifier(trafficBlockedProvider)->set(value);
        }
        test::spinFor(10ms);
        const auto notices = events(*container, "trafficUnprotected");
        ASSERT_EQ(notices.size(), c.notices);
        if (!notices.empty()) {
            EXPECT_EQ(notices[0].message, QString::fromUtf8("Туннель не\u00A0вернулся. Трафик снова идёт БЕЗ защиты."));
        }
        endCase();
    }
}

// --- a real termination signal in a process of its own

/// The lifecycle probe on a stand-in Mac, ended by SIGTERM once it is ready.
struct KilledProbe {
    QStringList lines;
    // These defaults describe a failed run, so a probe that never became ready or had to be killed
    // cannot pass the checks on them.
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    int exitCode = -1;
    bool ended = false;

    // Runs the whole life of the child process before it returns: start it, wait for "ready", send
    // SIGTERM, collect the output and the exit. If the child never gets ready or does not end in
    // time, it is killed and ended stays false, with the lines read so far kept for the failure
    // message.
    KilledProbe(test::MacosHostFixture& host, const QString& support, const QStringList& extra = {}) {
        const auto& s = host.settings();
        QProcess probe;
        // Error output joins the normal output, so it also appears in the lines that failing tests
        // print.
        probe.setProcessChannelMode(QProcess::MergedChannels);
        probe.start(test::toolPath(QStringLiteral("lifecycle_probe")),
                    QStringList{QStringLiteral("--support"), support, QStringLiteral("--root"), s.systemRoot,
                                QStringLiteral("--home"), s.home, QStringLiteral("--state"), host.stateDir()} +
                        extra);
        auto read = [&] {
            // Takes complete lines only; a line that has arrived in part stays buffered for the
            // next call.
            while (probe.canReadLine()) {
                lines << QString::fromUtf8(probe.readLine()).trimmed();
            }
        };
        QElapsedTimer t;
        t.start();
        // Stops at "ready", after 30 s, or as soon as the child has died. The short waits below
        // let all three conditions be checked again about every 50 ms.
        while (t.elapsed() < 30000 && !lines.contains(QStringLiteral("ready")) && probe.state() != QProcess::NotRunning) {
            probe.waitForReadyRead(50);
            read();
        }
        if (!lines.contains(QStringLiteral("ready"))) {
            probe.kill();
            probe.waitForFinished(5000);
            return;
        }
        ::kill(static_cast<pid_t>(probe.processId()), SIGTERM);
        ended = probe.waitForFinished(30000);
        // What the child wrote between "ready" and its end is still buffered and has to be read
        // after it has finished.
        read();
        if (!ended) {
            probe.kill();
            probe.waitForFinished(5000);
            return;
        }
        exitStatus = probe.exitStatus();
        exitCode = probe.exitCode();
    }
};

TEST(SessionSyncProcess, SIGTERMHandsTheDnsAndTheBlockBackThenDisconnectsAndExitsWithZero) {
    test::MacosHostFixture host;
    captureWifiDns(host);
    test::StoreFolder support;
    const KilledProbe probe(host, support.path());
    // The child's output is attached to most checks, since it is the main trace of what happened
    // in the other process.
    const std::string seen = probe.lines.join('\n').toStdString();
    ASSERT_TRUE(probe.ended) << seen;
    EXPECT_EQ(probe.exitStatus, QProcess::NormalExit);
    EXPECT_EQ(probe.exitCode, 0);
    EXPECT_TRUE(probe.lines.contains("log: termination guard: SIGTERM, handing the host back")) << seen;
    EXPECT_TRUE(probe.lines.contains("call: releaseTrafficBlock the app is being killed")) << seen;
    // contains() on a string list compares whole lines. Searching the joined text also matches
    // when something follows the name of the call.
    EXPECT_TRUE(probe.lines.join('\n').contains("call: disconnect")) << seen;
    // The probe was given this host's directories, so the change it made in its own process can be
    // read back here.
    EXPECT_EQ(host.manualServers(QStringLiteral("Wi-Fi")), QStringList{"192.168.1.1"});
}

// The log writes on a worker: the process ends only after the lines it logged last are in the
// log's file, the unfinished release among them.
TEST(SessionSyncProcess, TheLinesLoggedLastBeforeTheExitAreInTheEventLogFile) {
    test::MacosHostFixture host;
    captureWifiDns(host);
    test::StoreFolder support;
    // The release never finishes here and its limit is 300 ms of real time, the figure the
    // expected line below quotes.
    const KilledProbe probe(host, support.path(), {QStringLiteral("--release-hangs"), QStringLiteral("--limit-ms"),
                                                   QStringLiteral("300")});
    const std::string seen = probe.lines.join('\n').toStdString();
    ASSERT_TRUE(probe.ended) << seen;
    EXPECT_EQ(probe.exitStatus, QProcess::NormalExit);
    EXPECT_EQ(probe.exitCode, 0);
    const QString unfinished = QStringLiteral("termination guard: release did not finish (timed out after 300 ms)");
    // The same line is looked for twice: here as the child printed it, and further down in the
    // file, where it must have been written before the process ended.
    EXPECT_TRUE(probe.lines.contains(QStringLiteral("log: ") + unfinished)) << seen;
    QFile file(QDir(support.path()).filePath(QStringLiteral("events.log")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << seen;
    const QString written = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(written.contains(QStringLiteral("termination guard: SIGTERM, handing the host back"))) << written.toStdString();
    EXPECT_TRUE(written.contains(unfinished)) << written.toStdString();
}

} // namespace
} // namespace tarvel
