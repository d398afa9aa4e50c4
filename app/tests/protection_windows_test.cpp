// The protection choice of a host with the Windows helper service, over the helper's client and a
// stand-in helper program and elevation prompt, in an offscreen window: the sheet's states and
// answers, the connect that offers it while no capture mode is stored, and the capture-mode switch.

#include "app_test_support/profile_builder.h"
#include "data/settings/capture_mode_notifier.h"
#include "data/session/connection_providers.h"
#include "data/exclusions/exclusion_providers.h"
#include "data/host/host_state_providers.h"
#include "data/session/routing_mode_providers.h"
#include "data/subscriptions/subscription_providers.h"
#include "flow_harness.h"
#include "protection_fixture.h"
#include "provider_graph_fixture.h"
#include "qml/theme.h"
#include "service/other_hosts/windows_helper_service_pipe.h"
#include "ui/protection/protection_flow.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tarvel {
namespace {

using namespace std::chrono_literals;

// One proxy in one select group with a catch-all rule. Every profile the tests store carries this
// same body, so two of them differ only in id, name and URL.
const QString kConfig = QStringLiteral(
    "proxies:\n  - {name: exit-1, type: socks5, server: 127.0.0.1, port: 1080}\n"
    "proxy-groups:\n  - {name: Proxy, type: select, proxies: [exit-1]}\nrules:\n  - MATCH,Proxy\n");

/// The helper program answers "health" by the file "healthy" ("true" or "false"); the elevation
/// prompt logs the verb and exits with the status in the file "elevation", after "delay" seconds.
struct StandInHelper {
    // The files in here are the only channel between a test and the two shell scripts. The scripts
    // read them at each run, so a set() in mid-test governs the next run without rewriting a
    // script.
    QTemporaryDir dir;
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    // A fresh instance is usable at once, since reset() also writes both scripts. It leaves
    // elevations.log alone, so prompts go on being counted across a reset.
    StandInHelper() { reset(); }
    /// Healthy after an install that the user allows at once.
    void reset() const {
        set("healthy", "true");
        set("elevation", "0");
        set("delay", "0");
        // The path is filled in here, but the cat runs each time the program does: with "true" in
        // the file it prints {"ok":true}. Its arguments are ignored, so it gives the same answer
        // to any verb.
        script("app-helper", QStringLiteral("echo \"{\\\"ok\\\":$(cat '%1')}\"\n").arg(path("healthy")));
        // The log line is written before the sleep and the exit, so a refused prompt counts as
        // well as a granted one. The three paths go in with one arg() call, which keeps a percent
        // sign in a path from being taken for a placeholder.
        script("powershell", QStringLiteral("echo \"$@\" >> '%1'\nsleep $(cat '%2')\nexit $(cat '%3')\n")
                                 .arg(path("elevations.log"), path("delay"), path("elevation")));
    }
    // Truncating replaces the old value, and the file is closed on return, so a script started
    // afterwards reads the new one. A failed ASSERT leaves only this function; the calling test
    // runs on.
    void set(const char* name, const char* value) const {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(value);
    }
    // Closing first puts the whole body on disk before the file becomes executable. Without the
    // owner's execute bit the program could not be started by its path.
    void script(const char* name, const QString& body) const {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("#!/bin/sh\n" + body.toUtf8());
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // Each prompt appends one line, so newlines are counted. A log that does not exist yet means
    // no prompt has run and gives 0.
    [[nodiscard]] int elevations() const {
        QFile f(path("elevations.log"));
        return f.open(QIODevice::ReadOnly) ? int(f.readAll().count('\n')) : 0;
    }
    [[nodiscard]] std::shared_ptr<HelperService> service() const {
        WindowsHelperServicePipe::Timing timing;
        timing.healthPause = 10ms;
        return std::make_shared<WindowsHelperServicePipe>(path("app-helper"), std::make_shared<QProcessRunner>(),
                                                          Clock::system(), timing, path("powershell"));
    }
};

class WindowsProtection : public test::ProviderGraphTest {
protected:
    // The container must exist before its futures can be read. Awaiting the three here means no
    // test starts while the connection controller or the exclusion lists are still loading.
    void SetUp() override {
        make({helperServiceProvider.overrideWithValue(helper.service())});
        (void)test::await(container->future(connectionControllerProvider));
        (void)test::await(container->future(bypassRulesProvider));
        (void)test::await(container->future(excludedAppsProvider));
    }
    // The body of this destructor runs before the members and the base fixture are destroyed, so
    // the window is gone while both the helper and the base's state still exist.
    ~WindowsProtection() override { screen.reset(); }

    // An empty result means that no mode has been stored, which is the condition for the connect
    // to offer the sheet.
    std::optional<CaptureMode> storedMode() { return test::await(container->future(captureModeProvider)); }
    // The id also serves as the name and as the last part of the URL, so each id gives a distinct
    // subscription.
    void store(const QString& id) {
        test::await(container->read(subscriptionRepositoryProvider)
                        ->add(test::ProfileBuilder(id).name(id).url(QStringLiteral("https://sub.example/") + id).yaml(kConfig)));
    }
    // The active profile is a separate provider from the selected id, so this waits until it has
    // followed. Otherwise the next step could still act on the previous profile.
    void select(const QString& id) {
        test::await(container->notifier(selectedProfileIdProvider)->set(id));
        ASSERT_TRUE(test::spinUntil([&] {
            const auto active = container->read(activeProfileProvider);
            return active && active->id == id;
        }));
    }
    // Plays the engine reporting a new state and returns once the provider shows it, so that the
    // flow started next decides on that state.
    void status(EngineState state) {
        engine->publishStatus(EngineStatus{state, std::nullopt});
        ASSERT_TRUE(test::spinUntil([&] { return container->read(engineStateProvider) == state; }));
    }
    [[nodiscard]] bool sheetOpen() { return screen->openDialog(QStringLiteral("protection-dialog")) != nullptr; }

    StandInHelper helper;
    std::unique_ptr<test::ProtectionScreen> screen = std::make_unique<test::ProtectionScreen>();
};

TEST_F(WindowsProtection, TheSheetInstallsFullProtectionShowingItsBusyStateAndStoresTun) {
    // The prompt stays open for a second, which leaves time to check the busy state below before
    // the install finishes.
    helper.set("delay", "1");
    // Started holds the running flow without waiting for it, so the test can click in the sheet
    // while the answer is still pending.
    test::Started<std::optional<ProtectChoice>> choice(showProtectionDialog(screen->context(), *container));
    ASSERT_TRUE(screen->waitForDialog(QStringLiteral("protection-dialog")));
    EXPECT_EQ(screen->textOf(QStringLiteral("protection-title")), QStringLiteral("Set up protection"));
    EXPECT_FALSE(screen->shown(QStringLiteral("protection-help-card")));
    screen->click(QStringLiteral("protection-help"));
    EXPECT_TRUE(screen->shown(QStringLiteral("protection-help-card")));
    EXPECT_TRUE(screen->textOf(QStringLiteral("protection-help-text")).startsWith(u"To protect ALL"));
    screen->click(QStringLiteral("protection-help"));
    EXPECT_FALSE(screen->shown(QStringLiteral("protection-help-card")));
    EXPECT_EQ(screen->textOf(QStringLiteral("protection-enable-full")), QStringLiteral("Enable full protection"));

    screen->click(QStringLiteral("protection-enable-full"));
    EXPECT_EQ(screen->textOf(QStringLiteral("protection-enable-full")), QStringLiteral("Confirm the Windows prompt…"));
    EXPECT_TRUE(screen->shown(QStringLiteral("protection-busy")));
    EXPECT_FALSE(screen->scene->item(QStringLiteral("protection-enable-full"))->isEnabled());
    EXPECT_FALSE(screen->scene->item(QStringLiteral("protection-just-browser"))->isEnabled());

    ASSERT_TRUE(test::spinUntil([&] { return choice.done(); }, 30s));
    EXPECT_EQ(choice.value(), std::optional<ProtectChoice>(ProtectChoice::full));
    EXPECT_EQ(helper.elevations(), 1);
    // The outer optional says whether the provider has a value, the inner one whether a mode is
    // stored. On failure the message prints -1 for no value, 0 for an unset mode and 1 for some
    // other stored mode.
    ASSERT_TRUE(test::spinUntil([&] { return container->read(captureModeProvider).value() ==
                                             std::optional<std::optional<CaptureMode>>(CaptureMode::tun); }))
        << (container->read(captureModeProvider).value() ? int(container->read(captureModeProvider).value()->has_value()) : -1);
    // The provider can show the mode before the write has landed, so pending writes are finished
    // before the settings are read.
    drainSettingsWrites();
    EXPECT_EQ(settings().value("captureMode", std::string()), "tun");
}

TEST_F(WindowsProtection, AFailedInstallOffersRetryAndStoresNothingAndJustMyBrowserAnswersProxy) {
    struct Case {
        const char* name;
        std::function<void()> breakIt;
        // How many prompts the case must raise. With the executable missing it is 0: the install
        // fails before the user is asked anything.
        int elevations;
    };
    const std::vector<Case> cases = {
        {"the elevation refused", [&] { helper.set("elevation", "1"); }, 1},
        {"never healthy", [&] { helper.set("healthy", "false"); }, 1},
        {"no helper executable", [&] { QFile::remove(helper.path("app-helper")); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log is appended to and reset() keeps it, so without this the second case would count
        // 2 prompts instead of 1.
        QFile::remove(helper.path("elevations.log"));
        c.breakIt();
        test::Started<std::optional<ProtectChoice>> choice(showProtectionDialog(screen->context(), *container));
        ASSERT_TRUE(screen->waitForDialog(QStringLiteral("protection-dialog")));
        EXPECT_FALSE(screen->shown(QStringLiteral("protection-fallback")));
        screen->click(QStringLiteral("protection-enable-full"));
        ASSERT_TRUE(test::spinUntil([&] {
            screen->settle();
            return screen->shown(QStringLiteral("protection-fallback"));
        }, 30s));
        EXPECT_EQ(screen->textOf(QStringLiteral("protection-fallback")),
                  QStringLiteral("We'll use the system proxy instead — it protects your browser and most apps. You can "
                                 "enable full protection later in Settings."));
        // In the body's colour: it is the way on, not an error.
        const QVariantMap scheme = Theme::of(screen->scene->engine())->scheme();
        EXPECT_EQ(screen->scene->item(QStringLiteral("protection-fallback"))->property("color").value<QColor>(),
                  scheme.value(QStringLiteral("onSurface")).value<QColor>());
        EXPECT_EQ(screen->textOf(QStringLiteral("protection-enable-full")), QStringLiteral("Retry"));
        EXPECT_TRUE(screen->scene->item(QStringLiteral("protection-enable-full"))->isEnabled());
        // A failure does not answer the sheet. It stays open for a retry or for the browser choice
        // made next.
        EXPECT_FALSE(choice.done());
        EXPECT_EQ(helper.elevations(), c.elevations);

        screen->click(QStringLiteral("protection-just-browser"));
        ASSERT_TRUE(test::spinUntil([&] { return choice.done(); }));
        EXPECT_EQ(choice.value(), std::optional<ProtectChoice>(ProtectChoice::proxy));
        // The sheet only returns the proxy choice; storing it is left to the caller, as the
        // connect does in the next test.
        EXPECT_EQ(storedMode(), std::nullopt);
        // Also writes the helper program again, which the last case deletes, so the cases can
        // stand in any order.
        helper.reset();
    }
}

TEST_F(WindowsProtection, TheConnectOffersTheSheetUntilAModeIsStored) {
    store(QStringLiteral("a"));
    // Dismissed: the session starts with the mode unset, and the next fresh connect asks again.
    for (int round = 0; round < 2; ++round) {
        test::Started<void> flow(connectWithProtection(screen->context(), *container));
        ASSERT_TRUE(screen->waitForDialog(QStringLiteral("protection-dialog")));
        screen->clickBeside();
        ASSERT_TRUE(test::spinUntil([&] { return flow.done(); }));
        EXPECT_FALSE(flow.failed());
        // Calls add up over the whole test: the two dismissed rounds give 1 and 2, the browser
        // choice 3 and the last connect 4.
        EXPECT_EQ(engine->callCount(QStringLiteral("connect")), round + 1);
        EXPECT_EQ(storedMode(), std::nullopt);
        status(EngineState::disconnected);
    }

    // "Just my browser for now": the system proxy is stored before the session starts.
    engine->holdConnect();
    test::Started<void> flow(connectWithProtection(screen->context(), *container));
    ASSERT_TRUE(screen->waitForDialog(QStringLiteral("protection-dialog")));
    screen->click(QStringLiteral("protection-just-browser"));
    // The engine has received the call but is held inside it, so a mode found in the settings now
    // was stored before the session came up.
    ASSERT_TRUE(test::spinUntil([&] { return engine->callCount(QStringLiteral("connect")) == 3; }));
    drainSettingsWrites();
    EXPECT_EQ(settings().value("captureMode", std::string()), "systemProxy");
    engine->releaseConnect();
    ASSERT_TRUE(test::spinUntil([&] { return flow.done(); }));
    status(EngineState::disconnected);

    // Nobody answers a sheet here, so the flow can finish only if the stored mode keeps it from
    // opening.
    test::Started<void> later(connectWithProtection(screen->context(), *container));
    ASSERT_TRUE(test::spinUntil([&] { return later.done(); }));
    EXPECT_FALSE(sheetOpen());
    EXPECT_EQ(engine->callCount(QStringLiteral("connect")), 4);
}

TEST_F(WindowsProtection, TheSameModeChangesNothingAndTunWithoutAHealthyServiceOnlyOffersTheSheet) {
    store(QStringLiteral("a"));
    test::await(storeCaptureMode(*container, CaptureMode::tun));
    status(EngineState::connected);
    // Drops what the setup recorded, since the next check demands that no engine call at all is
    // made.
    engine->clearCalls();
    test::await(setCaptureMode(screen->context(), *container, CaptureMode::tun));
    EXPECT_TRUE(engine->calls().empty()) << engine->callNames().join(QLatin1Char(' ')).toStdString();
    EXPECT_FALSE(sheetOpen());

    helper.set("healthy", "false");
    // Dismissal has to come first: it must leave tun stored, while the browser choice replaces it
    // with the system proxy. The calls are not cleared in between, so the zero counts cover both
    // rounds.
    for (const bool dismiss : {true, false}) {
        SCOPED_TRACE(dismiss ? "dismissed" : "just my browser");
        test::Started<void> flow(setCaptureMode(screen->context(), *container, CaptureMode::tun));
        ASSERT_TRUE(screen->waitForDialog(QStringLiteral("protection-dialog")));
        if (dismiss) {
            screen->clickBeside();
        } else {
            screen->click(QStringLiteral("protection-just-browser"));
        }
        ASSERT_TRUE(test::spinUntil([&] { return flow.done(); }));
        EXPECT_FALSE(flow.failed());
        EXPECT_EQ(storedMode(), dismiss ? CaptureMode::tun : CaptureMode::systemProxy);
        EXPECT_EQ(engine->callCount(QStringLiteral("disconnect")), 0);
        EXPECT_EQ(engine->callCount(QStringLiteral("connect")), 0);
    }
}

TEST_F(WindowsProtection, AChangeWhileConnectedRestartsOnTheSubscriptionAndModeReadBefore) {
    store(QStringLiteral("a"));
    store(QStringLiteral("b"));
    select(QStringLiteral("a"));
    test::await(container->notifier(routingModeProvider)->set(RoutingMode::global));
    test::await(storeCaptureMode(*container, CaptureMode::tun));
    status(EngineState::connected);
    engine->clearCalls();

    // While the session goes down, the user picks another subscription and mode.
    engine->hold(QStringLiteral("disconnect"));
    test::Started<void> flow(setCaptureMode(screen->context(), *container, CaptureMode::systemProxy));
    // The flow is now parked in the held disconnect, past the point where it read the
    // subscription, so selecting "b" comes too late to affect the restart.
    ASSERT_TRUE(test::spinUntil([&] { return engine->callCount(QStringLiteral("disconnect")) == 1; }));
    select(QStringLiteral("b"));
    engine->release(QStringLiteral("disconnect"));
    ASSERT_TRUE(test::spinUntil([&] { return flow.done(); }));
    EXPECT_FALSE(flow.failed());

    EXPECT_EQ(storedMode(), CaptureMode::systemProxy);
    QStringList sessionCalls = engine->callNames();
    // Other engine calls, such as setRoutingMode, are dropped so that only the order of the
    // session calls is compared.
    sessionCalls.removeIf([](const QString& name) { return name != u"connect" && name != u"disconnect"; });
    EXPECT_EQ(sessionCalls, (QStringList{QStringLiteral("disconnect"), QStringLiteral("connect")}));
    // The restart uses "a", read before the disconnect, although "b" is the active profile by now.
    EXPECT_EQ(container->read(connectedProfileIdProvider), std::optional<QString>(QStringLiteral("a")));
    EXPECT_NE(engine->callsOf(QStringLiteral("setRoutingMode")).size(), 0u);
    EXPECT_EQ(engine->callsOf(QStringLiteral("setRoutingMode")).back().arguments.value(0), QStringLiteral("global"));
    EXPECT_FALSE(sheetOpen());
}

} // namespace
} // namespace tarvel
