#include "stand_in_session.h"

#include "stand_in_probes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace tarvel::host::test {

// A failure is recorded in m_error and ends the constructor early, with m_env still empty, so
// ready() has to hold before launch().
StandInSession::StandInSession(QProcessEnvironment display) : m_run(QStringLiteral(TARVEL_STUB_APP)) {
    m_tools = standInToolsDir();
    m_runFolder = QDir::cleanPath(m_run.path(""));
    // A core of an earlier run may still hold the controller port for a moment.
    if (!eventually([] {
            // A connection that succeeds means someone still listens; it is closed at once and the
            // poll goes on until one is refused.
            const int fd = connectTo(kCoreControllerPort);
            if (fd >= 0) {
                ::close(fd);
            }
            return fd < 0;
        })) {
        m_error = QStringLiteral("the controller port %1 stays taken").arg(kCoreControllerPort);
        return;
    }
    const QString announced = m_providerChild.start(
        m_tools + "/provider", {}, QProcessEnvironment::systemEnvironment(),
        [](const QString& line) { return line.startsWith("Stand-in provider on "); }, 60000);
    if (announced.isEmpty()) {
        m_error = QStringLiteral("the stand-in provider did not start");
        return;
    }
    // The last word of the announced line is the base address. providerAddress() and providerUrl()
    // append their paths to it as it stands.
    m_provider = announced.section(' ', -1);

    // The display's environment, with the sanitizer's options only (they also take the strict
    // string checks off: the X keyboard library's bounded strndup reads as an overflow to them).
    QProcessEnvironment sanitizer;
    if (qEnvironmentVariableIsSet("ASAN_OPTIONS")) {
        sanitizer.insert("ASAN_OPTIONS", qEnvironmentVariable("ASAN_OPTIONS"));
    }
    // An ASAN_OPTIONS of the display replaces the one inserted above, because insert() overwrites;
    // keys other than these three are left out.
    for (const QString& key : display.keys()) {
        if (key == "DISPLAY" || key == "QT_QPA_PLATFORM" || key == "ASAN_OPTIONS") {
            sanitizer.insert(key, display.value(key));
        }
    }
    m_env = sanitizer;
    m_env.insert("TARVEL_STUB_FORWARD", QStringLiteral(TARVEL_REAL_APP));
    m_env.insert("TARVEL_TOOLS_DIR", m_tools);
    m_env.insert("TARVEL_MIHOMO_PROFILE", R"({"mixedPort": 0})");
    m_env.insert("LANG", "en_US.UTF-8");
    m_env.insert("LC_ALL", "en_US.UTF-8");
    m_env.insert("LANGUAGE", "en");
}

StandInSession::~StandInSession() {
    if (!m_run.waitForExit(1)) {
        ::kill(static_cast<pid_t>(m_run.processId()), SIGKILL);
        m_run.waitForExit();
    }
    // The helper as launchd would remove it on uninstall, then whatever else is left.
    if (QFileInfo::exists(hostState())) {
        QProcess launchctl;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TARVEL_MACOS_STATE", hostState());
        env.insert("TARVEL_SYSTEM_ROOT", systemRoot());
        launchctl.setProcessEnvironment(env);
        launchctl.start(m_tools + "/launchctl", {"bootout", "system/app.tarvel.client.helper"});
        launchctl.waitForFinished(60000);
    }
    endLeftovers(m_runFolder);
}

// The environment and the expected texts change together, as the steps recognise states by button
// labels. Call it between runs: an application already running keeps its old language while the
// waits look for the new one.
void StandInSession::useLanguage(const QString& code, const QString& locale) {
    m_env.insert("LANG", locale);
    m_env.insert("LC_ALL", locale);
    m_env.insert("LANGUAGE", code);
    m_texts = Catalogue(code);
}

bool StandInSession::launch() {
    m_run.start(m_env);
    // A message without a status reads as -1, so a missing answer is not taken for success.
    return m_run.waitForType("forwarded").value("status").toInt(-1) == 0;
}

bool StandInSession::addSubscription(const QString& address) {
    // The chain stops at the first step that fails. It ends on the disconnected state, so the next
    // click on the power button starts a session.
    return m_run.waitShown("wizard-sub-field", kStepTimeoutMs) && m_run.type("wizard-sub-field", address) &&
           m_run.waitProperty("wizard-sub-continue", "text", m_texts.text("welcomeContinue")) &&
           m_run.click("wizard-sub-continue") && m_run.waitShown("app-shell", kStepTimeoutMs) &&
           m_run.waitShown("home-power-button", kStepTimeoutMs) && waitDisconnected();
}

bool StandInSession::setUserDns(const QString& service, const QStringList& servers) {
    return runStandInTool(m_tools, hostState(), "networksetup", QStringList{"-setdnsservers", service} + servers);
}

// The same button connects and disconnects, so this has to start from a disconnected session.
bool StandInSession::connect() {
    if (!m_run.click("home-power-button")) {
        return false;
    }
    // The consent to install the privileged helper comes on the first connect only.
    const QString connected = m_texts.text("homeActionDisconnect");
    bool consented = false;
    const bool reached = eventually(
        [&] {
            if (!consented && m_run.find("privileged-install-continue").value("visible").toBool()) {
                // The flag is set only by a click that succeeded: a failed one is tried again at
                // the next poll, and a successful one is not repeated.
                consented = m_run.click("privileged-install-continue");
            }
            return m_run.property("home-power-button", "actionLabel").toString() == connected;
        },
        kStepTimeoutMs);
    return reached;
}

bool StandInSession::disconnect() {
    return m_run.click("home-power-button") && waitDisconnected();
}

bool StandInSession::waitConnected(int timeoutMs) {
    // The label names the next action, so "Disconnect" on the button means connected.
    return m_run.waitProperty("home-power-button", "actionLabel", m_texts.text("homeActionDisconnect"), timeoutMs);
}

bool StandInSession::waitDisconnected(int timeoutMs) {
    return m_run.waitProperty("home-power-button", "actionLabel", m_texts.text("homeActionConnect"), timeoutMs);
}

bool StandInSession::quitFromTray() {
    QJsonArray menu;
    const bool tray = eventually([&] {
        menu = m_run.trayMenu();
        return !menu.isEmpty();
    });
    // The item's own action: the menu is built anew whenever the session's state moves (after a
    // connect, for a while), and a click on a menu that was replaced while it was open goes nowhere.
    return tray && m_run.trayTrigger("quit", true) && endedCleanly();
}

bool StandInSession::endedCleanly(int timeoutMs) {
    // The exit status and code mean something only once the process has ended, hence the order;
    // NormalExit rules out an end by a signal.
    return m_run.waitForExit(timeoutMs) && m_run.exitStatus() == QProcess::NormalExit && m_run.exitCode() == 0;
}

QString StandInSession::systemRoot() const {
    return m_run.path("data/Tarvel/macos-root");
}

QString StandInSession::supportDir() const {
    return systemRoot() + "/Users/user/Library/Application Support/app.tarvel.client";
}

QString StandInSession::hostState() const {
    return m_run.path("data/Tarvel/macos-host");
}

std::map<QString, QStringList> StandInSession::userDns() const {
    std::map<QString, QStringList> dns;
    QFile file(hostState() + "/network.json");
    if (!file.open(QIODevice::ReadOnly)) {
        // An unreadable file gives an empty map, whereas a service without manual servers keeps
        // its entry with an empty list. Tests compare whole maps, so the two differ.
        return dns;
    }
    for (const QJsonValue& service : QJsonDocument::fromJson(file.readAll()).object().value("services").toArray()) {
        QStringList servers;
        for (const QJsonValue& server : service.toObject().value("manual").toArray()) {
            servers << server.toString();
        }
        dns[service.toObject().value("name").toString()] = servers;
    }
    return dns;
}

QString StandInSession::secret() {
    // The first secret found is kept, across relaunches too, and core() can go on using it after
    // the application has ended. An empty result is not kept, so a call made too early can be
    // repeated.
    if (m_secret.isEmpty()) {
        m_secret = sessionSecret(m_runFolder);
    }
    return m_secret;
}

QJsonObject StandInSession::core(const QByteArray& path, const QByteArray& method, const QByteArray& body) {
    return askController(secret(), path, method, body);
}

QStringList StandInSession::processes() const {
    return processesOf(m_runFolder);
}

std::string StandInSession::diagnose() {
    // Only the tail is kept: of 10000 characters the first 4000 are dropped, and a shorter output
    // comes back whole.
    return m_run.standardError().right(6000).toStdString();
}

} // namespace tarvel::host::test
