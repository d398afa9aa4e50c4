// The two removals over the real state graph in an offscreen window, answered by clicks on the
// dialogs' keyed buttons: the protection service (the macOS helper through the real engine over
// the stand-in tools; the Windows helper service through its client over a stand-in program) and
// the whole application (hand-back, helper, login item, data folder), its final dialog and the
// process's end, and the data folder's writes held and stopped around its deletion.

#include "app_test_support/macos_host_fixture.h"
#include "data/settings/capture_mode_notifier.h"
#include "data/session/connection_providers.h"
#include "data/stores/json/data_folder_writes.h"
#include "data/logs/event_log_sink_provider.h"
#include "data/logs/file_event_log.h"
#include "data/host/host_state_providers.h"
#include "data/subscriptions/subscription_providers.h"
#include "flow_harness.h"
#include "platform/macos_login_item.h"
#include "protection_fixture.h"
#include "provider_graph_fixture.h"
#include "service/other_hosts/windows_helper_service_pipe.h"
#include "test_support/files.h"
#include "ui/protection/protection_flow.h"
#include "ui/protection/protection_removal.h"
#include "vpn_engine/engine_exception.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tarvel {
namespace {

using namespace std::chrono_literals;

/// The event codes of the notices posted so far, in order.
QStringList noticeCodes(state::ProviderContainer& container) {
    // Notices are read back from the log store, where they carry the category "notify". A notice
    // without an event code is listed with "-", so it still shows up in an exact comparison
    // instead of being lost.
    QStringList out;
    for (const LogEntry& entry : container.read(logStoreProvider)) {
        if (entry.category == QStringLiteral("notify")) {
            out << entry.eventCode.value_or(QStringLiteral("-")) + QStringLiteral(": ") + entry.message;
        }
    }
    return out;
}

// The name is pinned because the tests compare whole sentences that contain it; the built-in brand
// may carry another one.
BrandConfig tarvelBrand() {
    BrandConfig brand = BrandConfig::builtIn();
    brand.name = QStringLiteral("Tarvel");
    return brand;
}

using test::writeFile;

/// A stand-in of the Windows helper program answering "health" with `healthy`, and of the
/// elevation prompt (PowerShell) that runs it: it exits with the status written to `elevation`.
struct StandInHelperService {
    // Holds both scripts and the elevation log, and is deleted with this object. The service made
    // from it keeps only the paths, so this object has to outlive the use of the service.
    QTemporaryDir dir;
    QString helper() const { return dir.filePath(QStringLiteral("app-helper")); }
    QString powershell() const { return dir.filePath(QStringLiteral("powershell")); }
    QString elevations() const { return dir.filePath(QStringLiteral("elevations.log")); }

    explicit StandInHelperService(bool healthy = true, int elevationExit = 0) {
        // The script prints the same line whatever arguments it gets; with healthy set to true it
        // prints {"ok":true}.
        script(helper(), QStringLiteral("echo '{\"ok\":%1}'\n").arg(healthy ? "true" : "false"));
        setElevationExit(elevationExit);
    }
    // The arguments are logged before the exit, so a refused elevation leaves a line too. With
    // status 1, for example, verbs() still lists the attempt while the service sees a failure.
    void setElevationExit(int exit) {
        script(powershell(), QStringLiteral("echo \"$@\" >> '%1'\nexit %2\n").arg(elevations()).arg(exit));
    }
    // Static and overwriting, so a test can change a program's answer in the middle of a run. The
    // file is closed before it is made executable, since a script still open for writing may fail
    // to start; without the owner's execute bit it could not start at all.
    static void script(const QString& path, const QString& body) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("#!/bin/sh\n" + body.toUtf8());
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // One entry for each logged line, oldest first, and an empty list when nothing was ever
    // elevated. The quotes belong to the match, so 'install' is not found inside 'uninstall'. A
    // line with neither verb is returned whole, which makes it visible in a failed comparison.
    [[nodiscard]] QStringList verbs() const {
        QFile f(elevations());
        QStringList out;
        if (f.open(QIODevice::ReadOnly)) {
            for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
                out << (line.contains(u"'uninstall'") ? QStringLiteral("uninstall")
                        : line.contains(u"'install'") ? QStringLiteral("install")
                                                      : line);
            }
        }
        return out;
    }
    [[nodiscard]] std::shared_ptr<HelperService> service() const {
        WindowsHelperServicePipe::Timing timing;
        // The pause between health questions is cut to 10 ms, so that a removal that waits for the
        // service to answer differently does not slow the test.
        timing.healthPause = 10ms;
        return std::make_shared<WindowsHelperServicePipe>(helper(), std::make_shared<QProcessRunner>(), Clock::system(),
                                                          timing, powershell());
    }
};

// ---------------------------------------------------------------------------------------------
// On a temporary Mac: the real engine, the stand-in tools, a login item in the Mac's home.

class MacosRemoval : public ::testing::Test {
protected:
    // The data folder is a subfolder of the temporary directory rather than the directory itself,
    // so a test can check that the folder as a whole was deleted.
    MacosRemoval() {
        host.usePrivateTemp();
        QDir().mkpath(support());
        // The fixture keeps its own pointer to the login item, through which tests learn the plist
        // path that the removal is expected to clear.
        loginItem = std::make_shared<MacosLoginItem>(
            MacosLoginItem::defaultAgentsDir(host.settings().home), host.root() + QStringLiteral("/Applications/Tarvel.app/Contents/MacOS/Tarvel"),
            QProcessRunner::shared(), host.settings(), [](const QString& name) -> std::optional<QString> {
                // The login item gets its environment from this function: a fixed UID and nothing
                // else, so the result does not depend on the account that runs the tests.
                return name == QStringLiteral("UID") ? std::optional<QString>(QStringLiteral("501")) : std::nullopt;
            });
        std::shared_ptr<AutostartService> autostart = loginItem;
        // The hard exit is replaced by a counter. The flow can then run to its end inside the test
        // process, and a test sees both whether and how often the process would have ended.
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            appSupportDirProvider.overrideWithValue(support()),
            macosPlatformSettingsProvider.overrideWithValue(host.settings()),
            wallClockProvider.overrideWithValue(Clock::system()),
            autostartServiceProvider.overrideWithValue(autostart),
            brandConfigProvider.overrideWithValue(tarvelBrand()),
            hardExitProvider.overrideWithValue(std::function<void()>([this] { ++exits; })),
        });
        (void)test::await(container->future(connectionControllerProvider), 30s);
    }
    // The window goes first, then the engine is fetched while the container can still be asked. It
    // is disposed only after the container, and awaited, so that nothing of it is running when the
    // temporary Mac is removed. An engine that cannot be had leaves nothing to wait for.
    ~MacosRemoval() override {
        screen.reset();
        std::shared_ptr<VpnEngine> engine;
        try {
            engine = test::await(container->future(engineProvider));
        } catch (...) {
        }
        container->dispose();
        if (engine) {
            test::await(engine->dispose(), 60s);
        }
        test::spinFor(20ms);
    }

    [[nodiscard]] QString support() const { return supportParent.filePath(QStringLiteral("support")); }
    [[nodiscard]] QString daemonPlist() const {
        return host.settings().systemPath(QStringLiteral("/Library/LaunchDaemons/") + host.settings().helperLabel +
                                          QStringLiteral(".plist"));
    }
    // Empty while the value is loading or failed, so true and false here are known answers and not
    // defaults.
    [[nodiscard]] std::optional<bool> cachedInstalled() {
        const auto v = container->read(removableHelperInstalledProvider);
        return v.isLoading() || !v.hasValue() ? std::nullopt : std::optional<bool>(*v.value());
    }
    // Writing the plist is not enough: a value cached earlier would still say "not installed". It
    // is dropped and read again, and the test starts with a cached true that the removal has to
    // deal with.
    void installHelper() {
        writeFile(daemonPlist(), "<plist/>");
        container->invalidate(removableHelperInstalledProvider);
        ASSERT_EQ(test::await(container->future(removableHelperInstalledProvider)), true);
    }
    void cancelPrompts() { host.setKnobs(Json{{"osascript", "cancel"}}); }

    test::MacosHostFixture host;
    QTemporaryDir supportParent;
    std::shared_ptr<MacosLoginItem> loginItem;
    std::unique_ptr<state::ProviderContainer> container;
    std::unique_ptr<test::ProtectionScreen> screen = std::make_unique<test::ProtectionScreen>();
    int exits = 0;
};

// Three rounds on one Mac, in the order cancelled, refused, agreed. The first two must leave the
// helper in place, since each later round needs it to be offered for removal.
TEST_F(MacosRemoval, RemovingTheHelperDropsTheCachedValuesOrPostsTheFailureNotice) {
    installHelper();
    {
        // Cancel asks nothing of the machine.
        test::Started<void> flow(uninstallProtectionService(screen->context(), *container));
        ASSERT_TRUE(screen->waitForDialog(QStringLiteral("service-remove-confirm")));
        EXPECT_EQ(screen->textOf(QStringLiteral("service-remove-confirm-body")),
                  QStringLiteral("The privileged helper will be removed from this Mac and the VPN will stop. Tarvel "
                                 "installs it again, with one password prompt, the next time you connect."));
        screen->click(QStringLiteral("service-remove-confirm-cancel"));
        ASSERT_TRUE(test::spinUntil([&] { return flow.done(); }));
        // Cancelling ends the flow before any work: no administrator prompt and no notice, not
        // even one about a failure.
        EXPECT_TRUE(host.calls(QStringLiteral("osascript")).isEmpty());
        EXPECT_TRUE(noticeCodes(*container).isEmpty());
    }
    {
        // The administrator prompt refused: the failure notice only, the cached value kept.
        cancelPrompts();
        test::Started<void> flow(uninstallProtectionService(screen->context(), *container));
        ASSERT_TRUE(screen->waitForDialog(QStringLiteral("service-remove-confirm")));
        screen->click(QStringLiteral("service-remove-confirm-action"));
        ASSERT_TRUE(test::spinUntil([&] { return flow.done(); }, 60s));
        // A refused prompt is reported to the user through the notice and does not come out of the
        // flow as an exception.
        EXPECT_FALSE(flow.failed());
        EXPECT_EQ(noticeCodes(*container),
                  QStringList{QStringLiteral("serviceRemoveFailed: Could not remove the protection service")});
        EXPECT_TRUE(QFile::exists(daemonPlist()));
        // The helper is still there, so the cached true is still right and has to survive the
        // failure.
        EXPECT_EQ(cachedInstalled(), std::optional<bool>(true));
    }
    {
        // An empty object clears the cancel setting, so the prompt is accepted from here on. The
        // log is emptied as well, otherwise the failure notice of the round before would be in the
        // exact comparison below.
        host.setKnobs(Json::object());
        container->notifier(logStoreProvider)->clear();
        test::Started<void> flow(uninstallProtectionService(screen->context(), *container));
        ASSERT_TRUE(screen->waitForDialog(QStringLiteral("service-remove-confirm")));
        screen->click(QStringLiteral("service-remove-confirm-action"));
        ASSERT_TRUE(test::spinUntil([&] { return flow.done(); }, 60s));
        EXPECT_FALSE(flow.failed());
        EXPECT_FALSE(QFile::exists(daemonPlist()));
        EXPECT_EQ(noticeCodes(*container), QStringList{QStringLiteral("serviceRemoved: Protection service removed")});
        // Nobody asked again by hand: the removal dropped the cached "installed".
        ASSERT_TRUE(test::spinUntil([&] { return cachedInstalled() == std::optional<bool>(false); }));
        const auto notices = container->read(logStoreProvider);
        // The notice about a successful removal is the last entry and has the level of a warning,
        // not of plain information.
        EXPECT_EQ(notices.back().level, LogLevel::warning);
    }
}

// The helper is not installed here, which is why no administrator prompt may appear at any point
// of the removal.
TEST_F(MacosRemoval, WithoutAHelperTheAppGoesWithoutAPromptAndOnlyQuitEndsTheProcess) {
    writeFile(support() + QStringLiteral("/app_settings.json"), "{}");
    writeFile(support() + QStringLiteral("/subscriptions.json"), "[]");
    writeFile(loginItem->plistPath(), "<plist/>");
    // The event log is opened on the folder before it is deleted, so that the later append comes
    // from a writer that already knew the path.
    auto sink = std::make_shared<FileEventLog>(support());

    test::Started<void> flow(uninstallAppFromMachine(screen->context(), *container));
    ASSERT_TRUE(screen->waitForDialog(QStringLiteral("uninstall-confirm")));
    EXPECT_EQ(screen->scene->object(QStringLiteral("uninstall-confirm"))->property("title").toString(),
              QStringLiteral("Remove Tarvel from this Mac?"));
    screen->click(QStringLiteral("uninstall-confirm-action"));
    ASSERT_TRUE(screen->waitForDialog(QStringLiteral("uninstall-done")));
    // When the final dialog is open the removal is complete: the data folder and the login item
    // are gone, and no prompt was shown.
    EXPECT_TRUE(host.calls(QStringLiteral("osascript")).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(support()));
    EXPECT_FALSE(QFileInfo::exists(loginItem->plistPath()));
    EXPECT_EQ(screen->textOf(QStringLiteral("uninstall-done-body")),
              QStringLiteral("Everything Tarvel installed on this Mac is gone. Move Tarvel to the Trash to finish. "
                             "The app will now quit."));
    // The order of the lines is the order of the work: hand back the session, remove the
    // privileged part, then the login item, and the data last. The second line is logged here too,
    // although there was no helper to remove.
    EXPECT_EQ(test::logLines(*container, QStringLiteral("core")).filter(u"uninstall: "),
              (QStringList{QStringLiteral("info: uninstall: session stopped and host state handed back"),
                           QStringLiteral("info: uninstall: privileged component removed"),
                           QStringLiteral("info: uninstall: login item removed"),
                           QStringLiteral("info: uninstall: app data deleted")}));

    // Neither a click beside it nor Escape closes it.
    screen->clickBeside();
    screen->scene->key(Qt::Key_Escape);
    screen->settle();
    // The dialog can only be left through Quit. Closing it any other way would leave the
    // application running without its data.
    EXPECT_NE(screen->openDialog(QStringLiteral("uninstall-done")), nullptr);
    EXPECT_EQ(exits, 0);

    // Nothing recreates the deleted folder: not the log, not a store.
    std::shared_ptr<EventLogSink> given = sink;
    // Both writes are awaited to their end and must not throw: after the deletion they are dropped
    // quietly instead of creating the folder again.
    test::await(sink->append(LogEntry{}));
    test::await(storeCaptureMode(*container, CaptureMode::systemProxy));
    EXPECT_FALSE(QFileInfo::exists(support()));

    screen->click(QStringLiteral("uninstall-quit"));
    ASSERT_TRUE(test::spinUntil([&] { return flow.done(); }));
    // One single exit, and only after the click; the count was still zero while the dialog was
    // open.
    EXPECT_EQ(exits, 1);
    EXPECT_FALSE(QFileInfo::exists(support()));
}

// The helper is removed before the login item and the data, so a refused prompt stops the removal
// while those are untouched. The three checks on files and dialog below hold that order in place.
TEST_F(MacosRemoval, ARefusedPromptLeavesEverythingElseAndSaysSo) {
    installHelper();
    cancelPrompts();
    writeFile(support() + QStringLiteral("/app_settings.json"), "{}");
    writeFile(loginItem->plistPath(), "<plist/>");
    test::Started<void> flow(uninstallAppFromMachine(screen->context(), *container));
    ASSERT_TRUE(screen->waitForDialog(QStringLiteral("uninstall-confirm")));
    screen->click(QStringLiteral("uninstall-confirm-action"));
    ASSERT_TRUE(test::spinUntil([&] { return flow.done(); }, 60s));
    EXPECT_FALSE(flow.failed());
    // Shows that the prompt was really asked for and refused, and that the removal did not stop
    // for some earlier reason.
    EXPECT_FALSE(host.calls(QStringLiteral("osascript")).isEmpty());
    EXPECT_EQ(screen->toast(), QStringLiteral("The system component was not removed, so nothing else was touched."));
    EXPECT_TRUE(QFileInfo::exists(support() + QStringLiteral("/app_settings.json")));
    EXPECT_TRUE(QFileInfo::exists(loginItem->plistPath()));
    EXPECT_EQ(screen->scene->object(QStringLiteral("uninstall-done")), nullptr);
    EXPECT_EQ(exits, 0);
}

TEST_F(MacosRemoval, DataThatCannotBeDeletedAfterTheHelperWentIsSaidSoAndWritesGoOn) {
    installHelper();
    const QString stuck = support() + QStringLiteral("/stuck.log");
    writeFile(stuck, "x");
    // An immutable file makes the deletion of the folder fail even for a privileged user. Setting
    // the attribute needs rights and a file system that supports it, so the test is skipped where
    // the command does not succeed.
    if (QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), stuck}) != 0) {
        GTEST_SKIP() << "the immutable file attribute is not available here (chattr +i)";
    }
    test::Started<void> flow(uninstallAppFromMachine(screen->context(), *container));
    ASSERT_TRUE(screen->waitForDialog(QStringLiteral("uninstall-confirm")));
    screen->click(QStringLiteral("uninstall-confirm-action"));
    ASSERT_TRUE(test::spinUntil([&] { return flow.done(); }, 60s));
    // The attribute is taken off again as soon as the flow is done, ahead of the checks, because
    // the temporary directory could not be cleaned up with it.
    QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), stuck});
    EXPECT_FALSE(QFile::exists(daemonPlist()));
    // The text differs from the one for a refused prompt: by now the helper is gone, so saying
    // that nothing was touched would be untrue.
    EXPECT_EQ(screen->toast(), QStringLiteral("The system component was removed, but the app data could not be deleted."));
    // A removal that is not complete must not end the process; the user keeps a running
    // application.
    EXPECT_EQ(exits, 0);
    // The folder stays, so its stores write again.
    test::await(storeCaptureMode(*container, CaptureMode::systemProxy));
    EXPECT_TRUE(QFileInfo::exists(support() + QStringLiteral("/app_settings.json")));
}

// ---------------------------------------------------------------------------------------------
// The scripted engine (no removable helper) and the Windows helper service.

class Removal : public test::ProviderGraphTest {
protected:
    // Builds the graph over the scripted engine. Without a helper service the provider is left as
    // it is, and the null autostart service means there is no login item to remove. The support
    // folder is created first, so that the graph starts on an existing one.
    void start(std::shared_ptr<HelperService> helper = nullptr) {
        std::vector<state::Override> overrides{
            appSupportDirProvider.overrideWithValue(support()),
            autostartServiceProvider.overrideWithValue(std::shared_ptr<AutostartService>()),
            brandConfigProvider.overrideWithValue(tarvelBrand()),
            hardExitProvider.overrideWithValue(std::function<void()>([this] { ++exits; })),
        };
        if (helper) {
            overrides.push_back(helperServiceProvider.overrideWithValue(helper));
        }
        QDir().mkpath(support());
        make(std::move(overrides));
        (void)test::await(container->future(connectionControllerProvider));
    }
    ~Removal() override { screen.reset(); }
    [[nodiscard]] QString support() const { return folder.file(QStringLiteral("support")); }
    // Waits until the published state has arrived at the provider, because the removal decides by
    // that state whether there is a session to stop.
    void status(EngineState state) {
        engine->publishStatus(EngineStatus{state, std::nullopt});
        ASSERT_TRUE(test::spinUntil([&] { return container->read(engineStateProvider) == state; }));
    }
    // The button's key is the dialog's key plus "-action": "uninstall-confirm" is answered by a
    // click on "uninstall-confirm-action".
    void confirm(const QString& key) {
        ASSERT_TRUE(screen->waitForDialog(key));
        screen->click(key + QStringLiteral("-action"));
    }

    std::unique_ptr<test::ProtectionScreen> screen = std::make_unique<test::ProtectionScreen>();
    int exits = 0;
};

TEST_F(Removal, TheWindowsServiceGoesWithTheSystemProxyStoredOrItsFailureIsPosted) {
    struct Case {
        const char* name;
        bool connected;
        int elevationExit;
        QStringList notices;
        // The capture mode expected in the settings file, or none where the service stays and the
        // mode must not be switched.
        std::optional<std::string> storedMode;
    };
    const std::vector<Case> cases = {
        {"disconnected", false, 0, {QStringLiteral("serviceRemoved: Protection service removed")}, "systemProxy"},
        {"connected", true, 0, {QStringLiteral("serviceRemoved: Protection service removed")}, "systemProxy"},
        {"elevation refused", false, 1, {QStringLiteral("serviceRemoveFailed: Could not remove the protection service")},
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StandInHelperService helper(true, c.elevationExit);
        // The graph of the previous case is dropped before its settings are deleted. The backup
        // goes along with the main file, so a mode saved by an earlier case cannot turn up in the
        // refused one, which expects none.
        container.reset();
        QFile::remove(support() + QStringLiteral("/app_settings.json"));
        QFile::remove(support() + QStringLiteral("/app_settings.bak.json"));
        engine = std::make_shared<test::ScriptedVpnEngine>();
        start(helper.service());
        status(c.connected ? EngineState::connected : EngineState::disconnected);
        // Forgets what the engine was called for while the graph was starting, so that the
        // disconnect count below belongs to the removal alone.
        engine->clearCalls();

        test::Started<void> flow(uninstallProtectionService(screen->context(), *container));
        ASSERT_TRUE(screen->waitForDialog(QStringLiteral("service-remove-confirm")));
        EXPECT_EQ(screen->textOf(QStringLiteral("service-remove-confirm-body")),
                  QStringLiteral("Full protection (TUN) will turn off and Tarvel will use the system proxy. You can "
                                 "install it again anytime."));
        screen->click(QStringLiteral("service-remove-confirm-action"));
        ASSERT_TRUE(test::spinUntil([&] { return flow.done(); }, 30s));
        EXPECT_FALSE(flow.failed());
        // A running session is stopped exactly once; without one the engine is not asked at all.
        EXPECT_EQ(engine->callCount(QStringLiteral("disconnect")), c.connected ? 1 : 0);
        EXPECT_EQ(helper.verbs(), QStringList{QStringLiteral("uninstall")});
        EXPECT_EQ(noticeCodes(*container), c.notices);
        // Settings are written in the background, so the queue is emptied before the file is read;
        // otherwise a mode still on its way would look like one never stored.
        drainSettingsWrites();
        // A missing file counts as an empty object, which makes "no file" and "a file without the
        // mode" the same result: nothing stored.
        const Json stored = folder.readJson(QStringLiteral("support/app_settings.json")).value_or(Json::object());
        EXPECT_EQ(stored.contains("captureMode") ? std::optional<std::string>(stored["captureMode"].get<std::string>())
                                                 : std::nullopt,
                  c.storedMode);
    }
}

TEST_F(Removal, AServiceRemovedWhoseModeCannotBeSavedIsSaidSoAndItsCachedValuesGo) {
    StandInHelperService helper(true, 0);
    start(helper.service());
    status(EngineState::disconnected);
    // Puts a true in the cache while the service still answers healthy. Without that first
    // reading, the false at the end would not prove that the flow dropped anything.
    ASSERT_TRUE(test::await(container->future(protectionFullProvider)));
    // The settings file cannot be written: a folder stands where its next version is written.
    writeFile(support() + QStringLiteral("/app_settings.json.tmp/in-the-way"), "x");
    // Asked again, the service would not answer: it is gone.
    StandInHelperService::script(helper.helper(), QStringLiteral("echo '{\"ok\":false}'\n"));

    test::Started<void> flow(uninstallProtectionService(screen->context(), *container));
    confirm(QStringLiteral("service-remove-confirm"));
    ASSERT_TRUE(test::spinUntil([&] { return flow.done(); }, 30s));
    EXPECT_FALSE(flow.failed());
    EXPECT_EQ(helper.verbs(), QStringList{QStringLiteral("uninstall")});
    // The service is gone although the save failed, so the notice has a code of its own: it
    // reports the removal and tells the user which choice to repeat.
    EXPECT_EQ(noticeCodes(*container),
              QStringList{QStringLiteral("serviceRemovedModeUnsaved: Protection service removed, but the switch to the "
                                         "system proxy was not saved: choose it again in Settings › Connection.")});
    // Settings reads the service again and no longer offers to remove it.
    EXPECT_FALSE(test::await(container->future(protectionFullProvider)));
    // With the folder out of the way the queued writes go through, and none brings the mode back.
    ASSERT_TRUE(QDir(support() + QStringLiteral("/app_settings.json.tmp")).removeRecursively());
    drainSettingsWrites();
    // The user was told that the switch was not saved, so it must not be saved later behind their
    // back when the queue can write again.
    EXPECT_FALSE(folder.readJson(QStringLiteral("support/app_settings.json")).value_or(Json::object()).contains("captureMode"));
}

// The graph has the scripted engine and no helper service, so the flow ends on its own, without a
// dialog to answer.
TEST_F(Removal, NeitherAHelperServiceNorTheMacosEngineMeansNothingToRemove) {
    start();
    test::Started<void> flow(uninstallProtectionService(screen->context(), *container));
    ASSERT_TRUE(test::spinUntil([&] { return flow.done(); }));
    EXPECT_EQ(screen->scene->object(QStringLiteral("service-remove-confirm")), nullptr);
}

TEST_F(Removal, AFailedHandBackDeletesNothing) {
    start();
    writeFile(support() + QStringLiteral("/app_settings.json"), "{}");
    // The connected state makes the removal begin with a disconnect, which is the call that is
    // made to fail in the next line.
    status(EngineState::connected);
    engine->failNext(QStringLiteral("disconnect"), EngineException(QStringLiteral("controller_unreachable")));
    test::Started<void> flow(uninstallAppFromMachine(screen->context(), *container));
    confirm(QStringLiteral("uninstall-confirm"));
    ASSERT_TRUE(test::spinUntil([&] { return flow.done(); }));
    // The hand-back is the first step, so its failure stops everything after it and the message
    // can truthfully say that nothing was deleted.
    EXPECT_EQ(screen->toast(), QStringLiteral("Could not remove everything — nothing was deleted."));
    EXPECT_TRUE(QFileInfo::exists(support() + QStringLiteral("/app_settings.json")));
    EXPECT_EQ(exits, 0);
    // The reason for giving up is logged once, under the same prefix as the steps of a removal
    // that succeeds.
    EXPECT_TRUE(test::logLines(*container, QStringLiteral("core")).filter(u"uninstall: aborted").size() == 1);
}

TEST_F(Removal, AScreenGoneBeforeTheEndStillGetsRemovedOverTheWindowOrEndsAtOnceWithoutOne) {
    start();
    // Both rounds share one container and engine, while the screen is made anew, because the first
    // round leaves its screen and the second destroys the window.
    for (const bool windowGone : {false, true}) {
        SCOPED_TRACE(windowGone ? "window gone" : "screen gone");
        exits = 0;
        screen = std::make_unique<test::ProtectionScreen>();
        // The first round deleted the folder, so it is created again to give the second one
        // something to remove.
        QDir().mkpath(support());
        status(EngineState::connected);
        // Holding the disconnect stops the removal in its middle, after the confirmation and
        // before anything is deleted. That is the moment at which the screen or the window is
        // taken away.
        engine->hold(QStringLiteral("disconnect"));
        test::Started<void> flow(uninstallAppFromMachine(screen->context(), *container));
        confirm(QStringLiteral("uninstall-confirm"));
        // Waits until the flow has reached the held call. Taking the screen away earlier could hit
        // the confirmation dialog instead of the removal.
        ASSERT_TRUE(test::spinUntil([&] { return engine->callCount(QStringLiteral("disconnect")) > 0; }));
        if (windowGone) {
            screen.reset();
        } else {
            screen->leave();
        }
        engine->release(QStringLiteral("disconnect"));
        // With the window gone there is nowhere to show the final dialog, so the process ends
        // without waiting for a click.
        if (windowGone) {
            ASSERT_TRUE(test::spinUntil([&] { return flow.done(); }));
            EXPECT_EQ(exits, 1);
            continue;
        }
        // The screen's item no longer exists, yet the dialog opens: it belongs to the window, and
        // the removal is completed and reported there.
        ASSERT_TRUE(screen->waitForDialog(QStringLiteral("uninstall-done")));
        EXPECT_FALSE(QFileInfo::exists(support()));
        EXPECT_EQ(exits, 0);
        screen->click(QStringLiteral("uninstall-quit"));
        ASSERT_TRUE(test::spinUntil([&] { return flow.done(); }));
        EXPECT_EQ(exits, 1);
        // Resets the count of disconnects, since the wait for the held call in the second round
        // would otherwise be met at once by the call of the first.
        engine->clearCalls();
    }
}

// Names the environment variable that hands the child process its data folder. Its presence is
// also how the child test knows that it was started by its parent.
constexpr const char* kChildSupportVariable = "TARVEL_REMOVAL_CHILD_SUPPORT";

// Run only as the child of the test below: removes the application and presses Quit; the real
// end of the process must come before the test's own end.
TEST_F(Removal, DISABLED_ChildRemovesAndQuits) {
    // The DISABLED_ prefix keeps the test out of a normal run; this check also covers a run with
    // disabled tests switched on, where the variable is absent.
    if (qEnvironmentVariableIsEmpty(kChildSupportVariable)) {
        GTEST_SKIP() << "only run by Removal.QuitEndsTheProcessWithStatusZero";
    }
    // Unlike start(), this list does not override the hard exit, so Quit ends the real process.
    // That is why the test needs a process of its own.
    std::vector<state::Override> overrides{
        appSupportDirProvider.overrideWithValue(qEnvironmentVariable(kChildSupportVariable)),
        autostartServiceProvider.overrideWithValue(std::shared_ptr<AutostartService>()),
    };
    make(std::move(overrides));
    (void)test::await(container->future(connectionControllerProvider));
    test::Started<void> flow(uninstallAppFromMachine(screen->context(), *container));
    confirm(QStringLiteral("uninstall-confirm"));
    ASSERT_TRUE(screen->waitForDialog(QStringLiteral("uninstall-done")));
    screen->click(QStringLiteral("uninstall-quit"));
    // Quit is expected to end the process during this wait. If it does not, the next line ends it
    // with status 3, which the parent sees as a failure; simply returning could give status 0 and
    // look like success.
    test::spinFor(30s);
    std::_Exit(3);
}

TEST(RemovalProcess, QuitEndsTheProcessWithStatusZero) {
    QTemporaryDir dir;
    // The folder lies below the temporary directory, so the parent can check that the child
    // removed it and still clean up its own directory.
    const QString support = dir.filePath(QStringLiteral("support"));
    writeFile(support + QStringLiteral("/app_settings.json"), "{}");
    QProcess child;
    // The child inherits the whole environment and gets one variable more, so it runs under the
    // same display and library settings as the parent.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildSupportVariable), support);
    child.setProcessEnvironment(env);
    // The child's output goes to the parent's own, so a failed check in the child can be read in
    // the log of this test.
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    // The same test program is started again, with a filter that picks the one disabled test and
    // the flag that allows it to run.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=Removal.DISABLED_ChildRemovesAndQuits")});
    ASSERT_TRUE(child.waitForStarted());
    // Two minutes in milliseconds, well above the 30 seconds after which the child gives up by
    // itself, so a Quit without effect is reported by its status and not by this bound.
    ASSERT_TRUE(child.waitForFinished(120000));
    // Tells a regular end from a crash, for which the exit code would mean nothing.
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);
    // Status 0 alone would also come from a child that skipped its test; the missing folder shows
    // that the removal really took place.
    EXPECT_FALSE(QFileInfo::exists(support));
}

// ---------------------------------------------------------------------------------------------
// The data folder's gate.

TEST(DataFolderWritesTest, AHoldWaitsForWritesUnderWayHoldsNewOnesAndAStopDropsThem) {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("data"));
    // One instance serves the whole process. What it holds or stops goes by folder, and the
    // temporary directory gives this test a path of its own, so the stop at the end does not reach
    // other tests.
    DataFolderWrites& writes = DataFolderWrites::instance();

    // An admission stands for a write under way for as long as the object lives, so keeping it in
    // a variable plays a write that has not finished.
    auto first = test::await(writes.admit(folder + QStringLiteral("/a.json")));
    ASSERT_TRUE(first);
    test::Started<void> holding(writes.hold(folder));
    test::spinFor(20ms);
    EXPECT_FALSE(holding.done()); // the write under way ends first
    // Another folder, and a sibling whose name only starts alike, are not held.
    EXPECT_TRUE(test::await(writes.admit(dir.filePath(QStringLiteral("data2/b.json")))));
    // Replacing the admission with an empty one ends the write, and with it the last thing the
    // hold was waiting for.
    first = DataFolderWrites::Admission();
    ASSERT_TRUE(test::spinUntil([&] { return holding.done(); }));

    {
        test::Started<DataFolderWrites::Admission> waiting(writes.admit(folder + QStringLiteral("/b.json")));
        test::spinFor(20ms);
        EXPECT_FALSE(waiting.done());
        // Released with false, the folder stays in use: the write that waited is let through, and
        // its admission converts to true.
        writes.release(folder, false);
        ASSERT_TRUE(test::spinUntil([&] { return waiting.done(); }));
        EXPECT_TRUE(waiting.value());
    }

    // Deleted for good: a write that waited and every later one are dropped.
    test::await(writes.hold(folder));
    // This write arrives during the second hold and is still waiting when the folder is released,
    // so it covers the waiting writes, and the ones asked for afterwards cover the later ones.
    test::Started<DataFolderWrites::Admission> dropped(writes.admit(folder + QStringLiteral("/c.json")));
    test::spinFor(20ms);
    EXPECT_FALSE(dropped.done());
    // Released with true, the folder is stopped for good. Waiting writes do get an answer, so
    // their callers do not hang, but it is an empty admission that tells them not to write.
    writes.release(folder, true);
    ASSERT_TRUE(test::spinUntil([&] { return dropped.done(); }));
    EXPECT_FALSE(dropped.value());
    // The stop also covers paths in subfolders, and it answers at once instead of holding the
    // caller.
    EXPECT_FALSE(test::await(writes.admit(folder + QStringLiteral("/sub/d.json"))));
    // The same state can be asked for without requesting an admission, and it holds for a file
    // that was never mentioned before.
    EXPECT_TRUE(writes.stopped(folder + QStringLiteral("/e.json")));
}

} // namespace
} // namespace tarvel
