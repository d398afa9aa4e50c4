// A first run of the real `Tarvel` on a fresh data folder, driven through its window as a user
// meets it, against the stand-in provider, core and macOS tools, on a virtual display with a
// system tray: welcome, connect through the consent step, a server switched on the servers page
// (the core asked for its choice), traffic, disconnect, and Quit from the tray. Once per language.
// With TARVEL_SCREENSHOTS_DIR set, the same path also grabs the screens into that folder
// (scripts/screenshots.sh).

#include "catalogue.h"
#include "child_tools.h"
#include "host_run.h"
#include "stand_in_probes.h"
#include "test_support/x_display.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace tarvel::host::test {
namespace {

// The core's controller is on the application's fixed port (this suite takes the "fixed_ports"
// lock). Its mixed port is any free one: the stand-in binds a configured one elsewhere.
constexpr quint16 kControllerPort = kCoreControllerPort;
constexpr int kStepTimeoutMs = 120000;

struct PathLanguage {
    std::string name;
    QString code;
    QString locale;
};

// One click on the page's back button closes it.
bool closePage(HostRun& run, const QString& back, const QString& page) {
    return run.click(back) && run.waitShown(page, kStepTimeoutMs, false);
}

class FirstRunFixedPorts : public ::testing::Test {
protected:
    void SetUp() override {
        m_tools = standInToolsDir();
        m_shots = qEnvironmentVariable("TARVEL_SCREENSHOTS_DIR");
        if (!m_shots.isEmpty()) {
            QDir().mkpath(m_shots);
        }
    }

    // The window (or the tray's open menu) grabbed into the screenshot folder, when there is one.
    void shot(HostRun& run, const QString& step, bool menu = false) {
        if (m_shots.isEmpty()) {
            return;
        }
        // Transitions end before the picture (they last well under a second).
        QThread::msleep(1200);
        const QString path = QStringLiteral("%1/%2-%3.png").arg(m_shots, step, m_language.code);
        const QJsonObject answer =
            run.request({{"cmd", menu ? "trayGrab" : "grab"}, {"path", path}, {"width", menu ? 0 : 480}});
        EXPECT_TRUE(answer.value("ok").toBool()) << "no picture of " << step.toStdString();
    }

    // The whole path in the language of m_language.
    void walk();

    QString m_tools;
    QString m_shots;
    PathLanguage m_language;
};

void FirstRunFixedPorts::walk() {
    const PathLanguage& language = m_language;
    const Catalogue texts(language.code);

    // A core of an earlier run may still hold the controller port for a moment.
    ASSERT_TRUE(eventually([] {
        const int fd = connectTo(kControllerPort);
        if (fd >= 0) {
            ::close(fd);
        }
        return fd < 0;
    })) << "the controller port " << kControllerPort << " stays taken";

    tarvel::test::XDisplay display(tarvel::test::XDisplay::Options{.tray = true});
    ASSERT_TRUE(display.ok()) << display.error().toStdString();

    ToolChild provider;
    const QString announced = provider.start(m_tools + "/provider", {}, QProcessEnvironment::systemEnvironment(),
                                             [](const QString& line) { return line.startsWith("Stand-in provider on "); },
                                             60000);
    ASSERT_FALSE(announced.isEmpty());
    const QString smallAddress = announced.section(' ', -1) + "/sub/small";

    HostRun run(QStringLiteral(TARVEL_STUB_APP));
    // The display's environment (it also takes the sanitizer's strict string checks off: the X
    // keyboard library's bounded strndup reads as an overflow to them).
    QProcessEnvironment sanitizer;
    if (qEnvironmentVariableIsSet("ASAN_OPTIONS")) {
        sanitizer.insert("ASAN_OPTIONS", qEnvironmentVariable("ASAN_OPTIONS"));
    }
    QProcessEnvironment env = display.environment(sanitizer);
    env.insert("TARVEL_STUB_FORWARD", QStringLiteral(TARVEL_REAL_APP));
    env.insert("TARVEL_TOOLS_DIR", m_tools);
    env.insert("TARVEL_MIHOMO_PROFILE", R"({"mixedPort": 0})");
    env.insert("LANG", language.locale);
    env.insert("LC_ALL", language.locale);
    env.insert("LANGUAGE", language.code);
    run.start(env);
    // Whatever the outcome, nothing of this run outlives the test.
    const QString runFolder = QDir::cleanPath(run.path(""));
    const std::shared_ptr<void> cleanup(nullptr, [&](void*) {
        if (run.waitForExit(1) == false) {
            ::kill(static_cast<pid_t>(run.processId()), SIGKILL);
            run.waitForExit();
        }
        endLeftovers(runFolder, {});
    });
    ASSERT_EQ(run.waitForType("forwarded").value("status").toInt(), 0) << run.standardError().toStdString();
    auto diagnose = [&run] { return run.standardError().right(6000).toStdString(); };

    // Welcome: the small subscription's address typed into the field, then Continue.
    ASSERT_TRUE(run.waitShown("wizard-sub-field", kStepTimeoutMs)) << diagnose();
    EXPECT_EQ(run.find("welcome-heading").value("text").toString(), texts.text("welcomeHeading"));
    EXPECT_EQ(run.find("welcome-line").value("text").toString(), texts.text("welcomeLine"));
    shot(run, "welcome");
    ASSERT_TRUE(run.type("wizard-sub-field", smallAddress));
    ASSERT_TRUE(run.waitProperty("wizard-sub-continue", "text", texts.text("welcomeContinue")));
    ASSERT_TRUE(run.click("wizard-sub-continue"));

    // The shell, on the home screen, disconnected.
    ASSERT_TRUE(run.waitShown("app-shell", kStepTimeoutMs)) << diagnose();
    ASSERT_TRUE(run.waitShown("home-power-button", kStepTimeoutMs)) << diagnose();
    ASSERT_TRUE(run.waitProperty("home-headline", "text", texts.text("sessionStatusDisconnected"))) << diagnose();
    EXPECT_EQ(run.property("home-power-button", "actionLabel").toString(), texts.text("homeActionConnect"));
    EXPECT_EQ(run.find("rail-nav-settings-label").value("text").toString(), texts.text("navSettings"));
    shot(run, "home-disconnected");

    // The system DNS as a user may have set it: a manual resolver on Wi-Fi.
    QString systemRoot;
    {
        QDirIterator it(run.path("data"), {"macos-root"}, QDir::Dirs, QDirIterator::Subdirectories);
        ASSERT_TRUE(it.hasNext()) << "no stand-in system root in the data folder";
        systemRoot = it.next();
    }
    const QString hostState = QFileInfo(systemRoot).path() + "/macos-host";
    ASSERT_TRUE(runStandInTool(m_tools, hostState, "networksetup", {"-setdnsservers", "Wi-Fi", "9.9.9.9"}));
    QFile networkFile(hostState + "/network.json");
    ASSERT_TRUE(networkFile.open(QIODevice::ReadOnly));
    const QByteArray dnsBefore = networkFile.readAll();
    networkFile.close();
    ASSERT_TRUE(dnsBefore.contains("9.9.9.9"));

    // Connect: the power button, then the consent to install the helper.
    ASSERT_TRUE(run.click("home-power-button"));
    ASSERT_TRUE(run.waitShown("privileged-install-continue", kStepTimeoutMs)) << diagnose();
    ASSERT_TRUE(run.click("privileged-install-continue"));
    QJsonValue label;
    ASSERT_TRUE(run.waitProperty("home-power-button", "actionLabel", texts.text("homeActionDisconnect"), kStepTimeoutMs,
                                 &label))
        << label.toString().toStdString() << " / " << run.find("home-headline").value("text").toString().toStdString()
        << diagnose();
    const QString headline = run.property("home-headline", "text").toString();
    EXPECT_TRUE(headline == texts.text("sessionStatusSecured") || headline == texts.text("sessionStatusConnected"))
        << headline.toStdString();
    ASSERT_TRUE(run.waitShown("home-connected-sublabel-name"));
    EXPECT_EQ(run.find("home-connected-sublabel-name").value("text").toString(), "Stand-in small");
    const QString secret = sessionSecret(runFolder);
    ASSERT_FALSE(secret.isEmpty());

    // Traffic through the core's mixed port shows in the home screen's counters.
    const auto mixedPort = static_cast<quint16>(askController(secret, "/standin/state").value("mixedPort").toInt());
    ASSERT_GT(mixedPort, 0);
    // The session's byte counts start from the first traffic frame the application reads.
    ASSERT_TRUE(eventually([&] { return run.property("home-stat-download", "value").toString() != QStringLiteral("—"); }))
        << run.property("home-stat-download", "value").toString().toStdString();
    const QString receivedBefore = run.property("home-stat-received", "value").toString();
    const LoopbackServer server(QByteArray(512 * 1024, 'x'));
    EXPECT_EQ(fetchThroughProxy(mixedPort, server.port()), 512 * 1024);
    EXPECT_TRUE(eventually([&] {
        const QString now = run.property("home-stat-received", "value").toString();
        return !now.isEmpty() && now != receivedBefore;
    })) << receivedBefore.toStdString() << " / " << run.property("home-stat-received", "value").toString().toStdString()
        << " core: " << QJsonDocument(askController(secret, "/standin/state")).toJson().toStdString();
    shot(run, "home-connected");

    // Subscriptions, then the active card opens its servers; a server chosen there is the core's.
    ASSERT_TRUE(run.click("rail-nav-subscriptions"));
    ASSERT_TRUE(run.waitShown("subscription-card-tap-*", kStepTimeoutMs)) << diagnose();
    EXPECT_EQ(run.find("subscription-name-*").value("text").toString(), "Stand-in small");
    EXPECT_EQ(run.find("subscriptions-title").value("text").toString(), texts.text("subscriptionsTitle"));
    shot(run, "subscriptions");
    ASSERT_TRUE(run.click("subscription-card-tap-*"));
    ASSERT_TRUE(run.waitShown("serversScreen", kStepTimeoutMs))
        << QJsonDocument(run.find("subscription-card-tap-*")).toJson().toStdString()
        << QJsonDocument(run.find("serversScreen")).toJson().toStdString() << diagnose();
    // The small subscription's servers: the core's own choice, open on arrival (its member in
    // use is the session's exit), and above it the Proxy selector, whose member the user picks.
    ASSERT_TRUE(run.waitShown("server-node-Auto/Amsterdam", kStepTimeoutMs)) << diagnose();
    EXPECT_TRUE(run.find("server-node-Auto/Frankfurt").value("visible").toBool());
    // The cards are made between frames, their rows beside them.
    EXPECT_TRUE(run.waitProperty("server-group-Auto-kind-note", "text", texts.text("serversNoteUrlTest")))
        << run.find("server-group-Auto-kind-note").value("text").toString().toStdString();
    ASSERT_TRUE(run.scrollIntoView("server-group-Proxy-header", "servers-list", 3))
        << "list at " << run.property("servers-list", "contentY").toDouble();
    ASSERT_TRUE(run.click("server-group-Proxy-header"));
    ASSERT_TRUE(run.waitShown("server-node-Proxy/Helsinki", kStepTimeoutMs)) << diagnose();
    ASSERT_TRUE(run.scrollIntoView("server-node-Proxy/Helsinki", "servers-list", -1)) << diagnose();
    ASSERT_TRUE(run.click("server-node-Proxy/Helsinki"));
    EXPECT_TRUE(run.waitShown("server-node-Proxy/Helsinki-current", kStepTimeoutMs)) << diagnose();
    EXPECT_TRUE(run.waitProperty("server-group-Proxy-subtitle", "text", QStringLiteral("→ Helsinki")));
    // The core's own answer: the group now goes through the server picked.
    QString coreChoice;
    EXPECT_TRUE(eventually([&] {
        coreChoice = askController(secret, "/proxies")["proxies"].toObject()["Proxy"].toObject()["now"].toString();
        return coreChoice == QStringLiteral("Helsinki");
    })) << coreChoice.toStdString();
    shot(run, "servers");
    EXPECT_TRUE(closePage(run, "serversBack", "serversScreen"));

    // Settings, and the logs page from there.
    ASSERT_TRUE(run.click("rail-nav-settings"));
    ASSERT_TRUE(run.waitShown("settings-cards", kStepTimeoutMs)) << diagnose();
    shot(run, "settings");
    ASSERT_TRUE(run.click("navLogsButton"));
    ASSERT_TRUE(run.waitShown("logsBack", kStepTimeoutMs)) << diagnose();
    EXPECT_EQ(run.find("logsCopy").value("text").toString(), texts.text("logsCopy"));
    shot(run, "logs");
    EXPECT_TRUE(closePage(run, "logsBack", "logsBack"));

    // The tray's menu, in the user's language.
    QJsonArray menu;
    ASSERT_TRUE(eventually([&] {
        menu = run.trayMenu();
        return !menu.isEmpty();
    })) << "App made no tray icon";
    QStringList keys;
    QString quitText;
    for (const QJsonValue& entry : menu) {
        keys << entry["key"].toString();
        if (entry["key"] == "quit") {
            quitText = entry["text"].toString();
        }
    }
    EXPECT_EQ(quitText, texts.text("trayQuit"));
    EXPECT_TRUE(keys.contains("toggle")) << keys.join(',').toStdString();
    if (!m_shots.isEmpty()) {
        run.request({{"cmd", "trayPopup"}, {"x", 900}, {"y", 30}});
        shot(run, "tray", true);
        run.request({{"cmd", "trayHide"}});
    }

    // Disconnect from the home screen: the system DNS is what it was before.
    ASSERT_TRUE(run.click("rail-nav-home"));
    ASSERT_TRUE(run.waitShown("home-power-button", kStepTimeoutMs));
    ASSERT_TRUE(run.click("home-power-button"));
    ASSERT_TRUE(run.waitProperty("home-power-button", "actionLabel", texts.text("homeActionConnect"), kStepTimeoutMs))
        << diagnose();
    EXPECT_TRUE(run.waitProperty("home-headline", "text", texts.text("sessionStatusDisconnected")));
    ASSERT_TRUE(networkFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(networkFile.readAll(), dnsBefore);

    // Quit from the tray: the process ends with 0 and leaves nothing running.
    ASSERT_TRUE(run.trayTrigger("quit"));
    ASSERT_TRUE(run.waitForExit());
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.exitCode(), 0) << diagnose();
    EXPECT_TRUE(provider.stop());
    // What stays is the privileged helper alone, the LaunchDaemon installed with the user's consent
    // (launchd keeps it for the next connect), holding no session: TUN off, the system DNS back.
    QStringList left;
    eventually([&] {
        left = processesOf(runFolder, {});
        return left.size() <= 1;
    }, 20000);
    ASSERT_LE(left.size(), 1) << left.join('\n').toStdString();
    if (!left.isEmpty()) {
        EXPECT_TRUE(left.front().contains("/Library/Application Support/app.tarvel.client/core/mihomo-darwin"))
            << left.front().toStdString();
        const QJsonObject core = askController(secret, "/standin/state");
        EXPECT_FALSE(core.value("tun").toObject().value("enable").toBool()) << QJsonDocument(core).toJson().toStdString();
        EXPECT_EQ(core.value("flows").toInt(), 0);
    }
    // Removed as launchd would on uninstall: then nothing of the run is left.
    QProcess launchctl;
    QProcessEnvironment toolEnv = QProcessEnvironment::systemEnvironment();
    toolEnv.insert("TARVEL_MACOS_STATE", hostState);
    toolEnv.insert("TARVEL_SYSTEM_ROOT", systemRoot);
    launchctl.setProcessEnvironment(toolEnv);
    launchctl.start(m_tools + "/launchctl", {"bootout", "system/app.tarvel.client.helper"});
    EXPECT_TRUE(launchctl.waitForFinished(60000));
    EXPECT_TRUE(eventually([&] {
        left = processesOf(runFolder, {});
        return left.isEmpty();
    }, 30000)) << left.join('\n').toStdString();
}

// The languages one after the other in one test: they share the core's fixed controller port.
TEST_F(FirstRunFixedPorts, WelcomeConnectServersTrafficDisconnectAndQuitFromTheTray) {
    for (const PathLanguage& language : {PathLanguage{"en", "en", "en_US.UTF-8"}, PathLanguage{"ru", "ru", "ru_RU.UTF-8"}}) {
        SCOPED_TRACE(language.name);
        m_language = language;
        walk();
    }
}

} // namespace
} // namespace tarvel::host::test
