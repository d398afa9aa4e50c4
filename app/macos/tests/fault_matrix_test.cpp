// The ways a session can end or be disturbed, on the real `Tarvel` (host and App) driven through
// its window on the stand-ins: the small sample connected with the user's own DNS server on
// Wi-Fi, then one row of the table below. Every row ends as the user must find the machine: the
// system DNS exactly as the user had set it, no session left in the core once the application is
// gone, nothing of ours running but the privileged helper launchd keeps, and every store readable.

#include "child_tools.h"
#include "stand_in_probes.h"
#include "stand_in_session.h"
#include "test_support/x_display.h"

#include <QDir>
#include <QDeadlineTimer>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QThread>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include <functional>
#include <map>
#include <ostream>

namespace tarvel::host::test {
namespace {

using UserDns = std::map<QString, QStringList>;

std::string shown(const UserDns& dns) {
    std::string text;
    for (const auto& [service, servers] : dns) {
        text += service.toStdString() + ": [" + servers.join(',').toStdString() + "] ";
    }
    return text;
}

/// What a row has to work with: the connected session and the DNS the user had set before it.
struct Matrix {
    StandInSession& session;
    UserDns before;
};

struct MatrixRow {
    std::string name;
    /// From the connected session up to the application's end.
    std::function<void(Matrix&)> play;
    /// The core may still carry the session once the application is gone (only a known fault).
    std::string sessionStaysBecause;
    /// The provider's sample the user subscribes to, and its title.
    QString sample = QStringLiteral("small");
    QString title = QStringLiteral("Stand-in small");
    /// Before the first launch: settings the user already has, the stand-ins' knobs.
    std::function<void(StandInSession&)> prepare;
};

void PrintTo(const MatrixRow& row, std::ostream* os) {
    *os << row.name;
}

qint64 corePid(StandInSession& s) {
    return s.core("/standin/state").value("pid").toInteger();
}

bool wifiCaptured(StandInSession& s) {
    return s.userDns()["Wi-Fi"] == QStringList{"127.0.0.1"};
}

// The stand-in launchd's run of the helper's property list, as at a restart of the machine: the
// core comes back idle on its bootstrap configuration.
bool restartHelper(StandInSession& s) {
    const QString plist = s.systemRoot() + "/Library/LaunchDaemons/app.tarvel.client.helper.plist";
    auto launchctl = [&](const QStringList& arguments) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TARVEL_MACOS_STATE", s.hostState());
        env.insert("TARVEL_SYSTEM_ROOT", s.systemRoot());
        process.setProcessEnvironment(env);
        process.start(standInToolsDir() + "/launchctl", arguments);
        return process.waitForFinished(60000) && process.exitCode() == 0;
    };
    return launchctl({"bootout", "system", plist}) && launchctl({"bootstrap", "system", plist});
}

// Ends the application with a signal; whether it went the way the signal means.
void signalApp(StandInSession& s, int signal) {
    ASSERT_EQ(::kill(static_cast<pid_t>(s.run().processId()), signal), 0);
    if (signal == SIGKILL) {
        ASSERT_TRUE(s.run().waitForExit());
        EXPECT_EQ(s.run().exitStatus(), QProcess::CrashExit);
    } else {
        // The termination guard hands the host back within its 5 s and exits with 0.
        EXPECT_TRUE(s.endedCleanly(30000)) << s.diagnose();
    }
}

// A relaunch on the same folders, up to the shell on the home screen.
void relaunch(StandInSession& s) {
    ASSERT_TRUE(s.launch()) << s.diagnose();
    ASSERT_TRUE(s.run().waitShown("app-shell", StandInSession::kStepTimeoutMs)) << s.diagnose();
    ASSERT_TRUE(s.run().waitShown("home-power-button", StandInSession::kStepTimeoutMs)) << s.diagnose();
}


// The stand-in macOS tools' knobs (knobs.json in their state folder), merged into what is there.
void setKnobs(StandInSession& s, const QJsonObject& knobs) {
    QFile file(s.hostState() + "/knobs.json");
    QJsonObject all;
    if (file.open(QIODevice::ReadOnly)) {
        all = QJsonDocument::fromJson(file.readAll()).object();
        file.close();
    }
    for (auto it = knobs.begin(); it != knobs.end(); ++it) {
        all[it.key()] = it.value();
    }
    QSaveFile out(file.fileName());
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QJsonDocument(all).toJson());
    ASSERT_TRUE(out.commit());
}

// Settings the user had before this run (written where the application reads them).
void writeSettings(StandInSession& s, const QJsonObject& settings) {
    ASSERT_TRUE(QDir().mkpath(s.supportDir()));
    QSaveFile out(s.supportDir() + "/app_settings.json");
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QJsonDocument(settings).toJson());
    ASSERT_TRUE(out.commit());
}

// The run's processes whose command line starts with `program` (a path or a tool's name).
QStringList processesRunning(StandInSession& s, const QString& program) {
    QStringList found;
    for (const QString& entry : s.processes()) {
        const QString command = entry.section(": ", 1);
        if (command.startsWith(program + ' ') || command.section(' ', 0, 0).endsWith('/' + program)) {
            found << entry;
        }
    }
    return found;
}

QString dnsttClient(StandInSession& s) { return s.run().path("Tarvel.app/Contents/MacOS/dnstt-client.exe"); }

// Within half a minute no DNS-tunnel carrier runs.
void expectNoCarrierLeft(StandInSession& s) {
    QStringList left;
    EXPECT_TRUE(eventually(
        [&] {
            left = processesRunning(s, dnsttClient(s));
            return left.isEmpty();
        },
        30000))
        << left.join('\n').toStdString();
}

// Whether the core carries the emergency tunnel's session now.
bool tunnelInCore(StandInSession& s) {
    const QJsonObject proxies = s.core("/proxies")["proxies"].toObject();
    return proxies.contains("dnstt") || proxies.contains("dnstt-0");
}

// The user's applications keep opening connections through Amsterdam and nothing comes back, while
// the object lives: the failover escalates to the other server, then to the emergency tunnel.
class Stalling {
public:
    explicit Stalling(StandInSession& s) : m_secret(s.secret()), m_thread([this] { run(); }) {}
    ~Stalling() { stop(); }
    Stalling(const Stalling&) = delete;
    Stalling& operator=(const Stalling&) = delete;
    void stop() {
        if (m_thread.joinable()) {
            m_running = false;
            m_thread.join();
        }
    }

private:
    void run() {
        int opened = 0;
        while (m_running) {
            const QJsonObject connection{{"id", QStringLiteral("stall-%1").arg(++opened)},
                                         {"upload", 0},
                                         {"download", 0},
                                         {"chains", QJsonArray{"Amsterdam", "Proxy"}},
                                         {"metadata", QJsonObject{{"host", "a.example"}, {"destinationIP", "203.0.113.5"}}}};
            askController(m_secret, "/standin/connections", "POST",
                          QJsonDocument(QJsonObject{{"connections", QJsonArray{connection}}, {"replace", true}})
                              .toJson(QJsonDocument::Compact));
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
    }
    QString m_secret;
    std::atomic<bool> m_running{true};
    std::thread m_thread;
};

// Amsterdam, the normal server the "tunnel-direct" sample's tunnel carries, with its accept queue
// full: a connect to it waits (the kernel drops the connect's SYN, and the client sends it again a
// moment later) until `admit` makes room, as a server that comes back while the connect is under way.
class HeldServer {
public:
    static constexpr quint16 kPort = 8388;

    HeldServer() {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int reuse = 1;
        ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(kPort);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A queue of none: the one connection of our own below fills it.
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(m_listener, 0) == 0) {
            m_filler = connectTo(kPort);
        }
    }
    ~HeldServer() {
        for (const int fd : {m_filler, m_listener}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    HeldServer(const HeldServer&) = delete;
    HeldServer& operator=(const HeldServer&) = delete;

    [[nodiscard]] bool ok() const { return m_filler >= 0; }

    /// Whether a connect to the server is under way now (a socket of this machine in SYN-SENT to it).
    [[nodiscard]] static bool connectWaiting() {
        QFile table("/proc/net/tcp");
        if (!table.open(QIODevice::ReadOnly)) {
            return false;
        }
        const QByteArray remote = "0100007F:" + QByteArray::number(kPort, 16).toUpper().rightJustified(4, '0');
        for (const QByteArray& line : table.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() > 3 && fields[2] == remote && fields[3] == "02") {
                return true;
            }
        }
        return false;
    }

    /// Makes room in the queue: the waiting connect goes through. Whether it was accepted in time.
    bool admit(int timeoutMs) {
        const int filler = ::accept(m_listener, nullptr, nullptr);
        if (filler >= 0) {
            ::close(filler);
        }
        pollfd incoming{m_listener, POLLIN, 0};
        if (::poll(&incoming, 1, timeoutMs) != 1) {
            return false;
        }
        const int probe = ::accept(m_listener, nullptr, nullptr);
        if (probe < 0) {
            return false;
        }
        ::close(probe);
        return true;
    }

private:
    int m_listener = -1;
    int m_filler = -1;
};

// The configurations the core was given since its request log was last cleared.
QStringList configurationsLoaded(StandInSession& s) {
    QStringList loaded;
    for (const QJsonValue& request : s.core("/standin/requests")["requests"].toArray()) {
        if (request["method"] == "PUT" && request["path"] == "/configs") {
            loaded << request["body"].toString();
        }
    }
    return loaded;
}

// The stored subscriptions, by their links.
std::map<QString, QJsonObject> storedSubscriptions(StandInSession& s) {
    std::map<QString, QJsonObject> stored;
    QFile file(s.supportDir() + "/subscriptions.json");
    if (file.open(QIODevice::ReadOnly)) {
        for (const QJsonValue& value : QJsonDocument::fromJson(file.readAll()).array()) {
            stored[value["url"].toString()] = value.toObject();
        }
    }
    return stored;
}

// When the stored subscription of that link was last fetched.
QJsonValue fetchedAt(StandInSession& s, const QString& url) {
    const auto stored = storedSubscriptions(s);
    const auto it = stored.find(url);
    return it == stored.end() ? QJsonValue() : it->second.value("updatedAt");
}

// On the subscriptions screen: the add dialog, the link, Continue.
void addOnSubscriptions(StandInSession& s, const QString& address) {
    ASSERT_TRUE(s.run().click("subs-add"));
    ASSERT_TRUE(s.run().waitShown("subscription-add-link", StandInSession::kStepTimeoutMs));
    ASSERT_TRUE(s.run().type("subscription-add-link", address));
    ASSERT_TRUE(s.run().click("subscription-add-continue"));
    ASSERT_TRUE(s.run().waitShown("subscription-add", StandInSession::kStepTimeoutMs, false));
}

// The card's three-dot menu, Remove, and the confirmation.
void removeOnSubscriptions(StandInSession& s, const QString& id) {
    ASSERT_TRUE(s.run().click("subscription-menu-" + id));
    ASSERT_TRUE(s.run().waitShown("subscription-menu-remove-" + id, StandInSession::kStepTimeoutMs));
    ASSERT_TRUE(s.run().click("subscription-menu-remove-" + id));
    ASSERT_TRUE(s.run().waitShown("subscription-remove-confirm-button", StandInSession::kStepTimeoutMs));
    ASSERT_TRUE(s.run().click("subscription-remove-confirm-button"));
    ASSERT_TRUE(s.run().waitShown("subscription-card-" + id, StandInSession::kStepTimeoutMs, false));
}

// The card's edit button, the name replaced, Save.
void renameOnSubscriptions(StandInSession& s, const QString& id, const QString& name) {
    ASSERT_TRUE(s.run().click("subscription-edit-" + id));
    ASSERT_TRUE(s.run().waitShown("subscription-edit-name", StandInSession::kStepTimeoutMs));
    ASSERT_TRUE(s.run().type("subscription-edit-name", ""));
    ASSERT_TRUE(s.run().key(Qt::Key_A, Qt::ControlModifier));
    ASSERT_TRUE(s.run().key(Qt::Key_Backspace));
    ASSERT_TRUE(s.run().type("subscription-edit-name", name));
    ASSERT_TRUE(s.run().waitProperty("subscription-edit-name", "text", name));
    ASSERT_TRUE(s.run().click("subscription-edit-save"));
    ASSERT_TRUE(s.run().waitShown("subscription-edit", StandInSession::kStepTimeoutMs, false));
}

// What the subscriptions screen and the store show: the removed one nowhere, the renamed one
// under its new name.
void expectRemovedAndRenamed(StandInSession& s, const QString& removedUrl, const QString& removedId,
                             const QString& renamedUrl, const QString& renamedId, const QString& name) {
    const auto stored = storedSubscriptions(s);
    EXPECT_EQ(stored.count(removedUrl), 0u) << "the removed subscription came back";
    ASSERT_EQ(stored.count(renamedUrl), 1u);
    EXPECT_EQ(stored.at(renamedUrl)["name"].toString(), name);
    EXPECT_TRUE(s.run().waitProperty("subscription-name-" + renamedId, "text", name)) << s.diagnose();
    EXPECT_FALSE(s.run().find("subscription-card-" + removedId).value("found").toBool());
}

// A user whose settings already hold the TUN capture (no macOS screen sets it): the emergency
// tunnel may engage by itself.
void tunCapture(StandInSession& s) { writeSettings(s, {{"captureMode", "tun"}}); }

const std::vector<MatrixRow>& rows() {
    static const std::vector<MatrixRow> table = {
        {"Disconnect",
         [](Matrix& m) {
             ASSERT_TRUE(m.session.disconnect()) << m.session.diagnose();
             EXPECT_EQ(m.session.userDns(), m.before) << shown(m.session.userDns());
             EXPECT_FALSE(m.session.core("/standin/state")["tun"].toObject()["enable"].toBool());
             ASSERT_TRUE(m.session.quitFromTray()) << m.session.diagnose();
         }},
        {"QuitWhileConnected",
         [](Matrix& m) { ASSERT_TRUE(m.session.quitFromTray()) << m.session.diagnose(); }},
        {"SigtermWhileConnected", [](Matrix& m) { signalApp(m.session, SIGTERM); }},
        {"QuitWhileConnectingThePromptAnsweredLate",
         [](Matrix& m) {
             StandInSession& s = m.session;
             ASSERT_TRUE(s.disconnect()) << s.diagnose();
             // The helper stopped answering: the next connect reinstalls it, and the administrator
             // takes a while to answer the prompt.
             QProcess launchctl;
             QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
             env.insert("TARVEL_MACOS_STATE", s.hostState());
             env.insert("TARVEL_SYSTEM_ROOT", s.systemRoot());
             launchctl.setProcessEnvironment(env);
             launchctl.start(standInToolsDir() + "/launchctl", {"bootout", "system/app.tarvel.client.helper"});
             ASSERT_TRUE(launchctl.waitForFinished(60000));
             setKnobs(s, {{"osascriptDelayMs", 8000}});
             ASSERT_TRUE(s.run().click("home-power-button"));
             ASSERT_TRUE(eventually([&] { return !processesRunning(s, "osascript").isEmpty(); }, 60000))
                 << s.processes().join('\n').toStdString();
             ASSERT_TRUE(s.quitFromTray()) << s.diagnose();
             // The quit waited for the connect to give way: nothing it started outlives it.
             EXPECT_TRUE(processesRunning(s, "osascript").isEmpty()) << s.processes().join('\n').toStdString();
         }},
        {"QuitWhileConnectingTheCoreLoadSlow",
         [](Matrix& m) {
             StandInSession& s = m.session;
             ASSERT_TRUE(s.disconnect()) << s.diagnose();
             s.core("/standin/requests", "DELETE");
             s.core("/standin/slow", "POST",
                    R"({"method": "PUT", "path": "/configs", "ms": 6000, "times": 1})");
             ASSERT_TRUE(s.run().click("home-power-button"));
             const bool loading = eventually(
                 [&] {
                     for (const QJsonValue& request : s.core("/standin/requests")["requests"].toArray()) {
                         if (request["method"] == "PUT" && request["path"] == "/configs") {
                             return true;
                         }
                     }
                     return false;
                 },
                 60000);
             ASSERT_TRUE(loading) << s.diagnose();
             ASSERT_TRUE(s.quitFromTray()) << s.diagnose();
         }},
        {"DisconnectDuringAFailoverEscalation",
         [](Matrix& m) {
             StandInSession& s = m.session;
             Stalling stalling(s);
             // The escalation reaches the emergency tunnel; its carrier is slow to listen.
             ASSERT_TRUE(eventually([&] { return !processesRunning(s, dnsttClient(s)).isEmpty(); }, 240000))
                 << s.diagnose();
             ASSERT_TRUE(s.disconnect()) << s.diagnose();
             stalling.stop();
             // Nothing comes back by itself: no tunnel session, no carrier, still disconnected.
             expectNoCarrierLeft(s);
             std::this_thread::sleep_for(std::chrono::seconds(8));
             EXPECT_FALSE(tunnelInCore(s));
             EXPECT_NE(s.core("/standin/state")["mode"].toString(), "global");
             EXPECT_TRUE(s.waitDisconnected(1000)) << s.diagnose();
             EXPECT_FALSE(s.core("/standin/state")["tun"].toObject()["enable"].toBool());
             ASSERT_TRUE(s.quitFromTray()) << s.diagnose();
         },
         "", "tunnel", "Stand-in tunnel",
         [](StandInSession& s) {
             tunCapture(s);
             s.setEnvironment("TARVEL_DNSTT_PROFILE", R"({"*": {"listenDelayMs": 4000}})");
         }},
        {"DisconnectDuringARecoveryProbeOfTheEmergencyTunnel",
         [](Matrix& m) {
             StandInSession& s = m.session;
             HeldServer amsterdam;
             ASSERT_TRUE(amsterdam.ok()) << "127.0.0.1:" << HeldServer::kPort << " is taken";
             {
                 Stalling stalling(s);
                 ASSERT_TRUE(eventually([&] { return tunnelInCore(s); }, 240000)) << s.diagnose();
             }
             ASSERT_TRUE(s.waitConnected()) << s.diagnose();
             // Two minutes after the engagement the recovery tries Amsterdam directly, and its
             // connect waits.
             QElapsedTimer waited;
             waited.start();
             while (!HeldServer::connectWaiting()) {
                 ASSERT_LT(waited.elapsed(), 180000) << "no recovery probe came" << s.diagnose();
                 std::this_thread::sleep_for(std::chrono::milliseconds(20));
             }
             s.core("/standin/requests", "DELETE");
             ASSERT_TRUE(s.run().click("home-power-button"));
             // Amsterdam answers just after the user's Disconnect: the probe finds the normal way
             // back, and nothing may take it.
             ASSERT_TRUE(amsterdam.admit(10000)) << "the probe's connect did not come through";
             ASSERT_TRUE(s.waitDisconnected()) << s.diagnose();
             expectNoCarrierLeft(s);
             std::this_thread::sleep_for(std::chrono::seconds(8));
             EXPECT_TRUE(s.waitDisconnected(1000)) << s.diagnose();
             for (const QString& loaded : configurationsLoaded(s)) {
                 EXPECT_FALSE(loaded.contains("Amsterdam")) << "the subscription was connected again";
                 EXPECT_FALSE(loaded.contains("dnstt")) << "the tunnel was engaged again";
             }
             // The core keeps the tunnel's configuration it was last given, idle: TUN off.
             EXPECT_FALSE(s.core("/standin/state")["tun"].toObject()["enable"].toBool());
             EXPECT_TRUE(processesRunning(s, dnsttClient(s)).isEmpty());
             ASSERT_TRUE(s.quitFromTray()) << s.diagnose();
         },
         "", "tunnel-direct", "Stand-in tunnel direct", tunCapture},
        {"QuitWhileTheEmergencyTunnelCarriesTheSession",
         [](Matrix& m) {
             StandInSession& s = m.session;
             {
                 Stalling stalling(s);
                 ASSERT_TRUE(eventually([&] { return tunnelInCore(s); }, 240000)) << s.diagnose();
             }
             ASSERT_TRUE(s.waitConnected()) << s.diagnose();
             ASSERT_FALSE(processesRunning(s, dnsttClient(s)).isEmpty());
             ASSERT_TRUE(s.quitFromTray()) << s.diagnose();
             EXPECT_TRUE(processesRunning(s, dnsttClient(s)).isEmpty()) << s.processes().join('\n').toStdString();
         },
         "", "tunnel", "Stand-in tunnel", tunCapture},
        {"TunnelDroppedWithTheKillSwitchOn",
         [](Matrix& m) {
             StandInSession& s = m.session;
             // The retry's load comes only after a while (the block's own load goes through at once):
             // the block has to hold meanwhile.
             s.core("/standin/slow", "POST",
                    R"({"method": "PUT", "path": "/configs", "ms": 4000, "skip": 1, "times": 1})");
             s.core("/standin/tun", "POST", R"({"enable": false})");
             // The engine finds the tunnel gone and loads the block: TUN on again, every
             // destination rejected.
             ASSERT_TRUE(eventually([&] { return s.core("/standin/state")["tun"].toObject()["enable"].toBool(); },
                                    60000))
                 << s.diagnose();
             // From then until the session is back, the core never lets traffic past it.
             bool open = false;
             const bool back = eventually(
                 [&] {
                     const bool tun = s.core("/standin/state")["tun"].toObject()["enable"].toBool();
                     const bool connected = s.run().property("home-power-button", "actionLabel").toString() ==
                                            s.texts().text("homeActionDisconnect");
                     open = open || !tun;
                     return connected && tun;
                 },
                 120000);
             ASSERT_TRUE(back) << s.diagnose();
             EXPECT_FALSE(open) << "the core's TUN went off while the session was restored";
             EXPECT_TRUE(wifiCaptured(s)) << shown(s.userDns());
             // The recovery's last line is written after the session shows as connected, and the
             // event log writes on a worker: wait for it rather than read the file at once.
             QByteArray log;
             EXPECT_TRUE(eventually(
                 [&] {
                     log = readFound(s.supportDir(), "events.log");
                     return log.indexOf("session recovery: the tunnel is back") >= 0;
                 },
                 15000))
                 << log.toStdString();
             EXPECT_GE(log.indexOf("session lost (tunnel_dropped)"), 0) << log.toStdString();
             EXPECT_LT(log.indexOf("trafficUnprotected"), 0) << log.toStdString();
             EXPECT_LT(log.indexOf("sessionLost"), 0) << log.toStdString();
             ASSERT_TRUE(s.quitFromTray()) << s.diagnose();
         },
         "", "small", "Stand-in small",
         [](StandInSession& s) { writeSettings(s, {{"killSwitch", true}}); }},

        {"TunnelDroppedWithTheKillSwitchOnAndTheRetryRefused",
         [](Matrix& m) {
             StandInSession& s = m.session;
             s.core("/standin/requests", "DELETE");
             // The block's own load goes through; every load after it is refused, so the silent
             // retry fails.
             s.core("/standin/override", "POST",
                    R"({"method": "PUT", "path": "/configs", "status": 400, "body": {"message": "refused"},
                        "skip": 1})");
             s.core("/standin/tun", "POST", R"({"enable": false})");
             ASSERT_TRUE(eventually([&] { return s.core("/standin/state")["tun"].toObject()["enable"].toBool(); },
                                    60000))
                 << s.diagnose();
             const auto loads = [&] {
                 int count = 0;
                 for (const QJsonValue& request : s.core("/standin/requests")["requests"].toArray()) {
                     count += request["method"] == "PUT" && request["path"] == "/configs" ? 1 : 0;
                 }
                 return count;
             };
             bool open = false;
             const bool failed = eventually(
                 [&] {
                     open = open || !s.core("/standin/state")["tun"].toObject()["enable"].toBool();
                     return loads() >= 2 &&
                            readFound(s.supportDir(), "events.log").indexOf("session recovery: retry failed") >= 0;
                 },
                 120000);
             ASSERT_TRUE(failed) << "loads " << loads() << "\n"
                                 << readFound(s.supportDir(), "events.log").toStdString() << s.diagnose();
             // Nothing restores the session now; the block holds until the user acts.
             for (QDeadlineTimer hold(8000); !hold.hasExpired(); QThread::msleep(250)) {
                 open = open || !s.core("/standin/state")["tun"].toObject()["enable"].toBool();
             }
             EXPECT_FALSE(open) << "the core's TUN went off after the tunnel dropped";
             const QByteArray log = readFound(s.supportDir(), "events.log");
             EXPECT_GE(log.indexOf("session lost (tunnel_dropped)"), 0) << log.toStdString();
             EXPECT_LT(log.indexOf("trafficUnprotected"), 0) << log.toStdString();
             s.core("/standin/override", "DELETE");
             // The user quits: that ends the hold, and the machine is left as the user had it.
             ASSERT_TRUE(s.quitFromTray()) << s.diagnose();
         },
         "", "small", "Stand-in small",
         [](StandInSession& s) { writeSettings(s, {{"killSwitch", true}}); }},

        {"RemoveAndRenameWhileTheirRefreshesRun",
         [](Matrix& m) {
             StandInSession& s = m.session;
             // Two more subscriptions from a provider that sends a byte a second: every fetch of
             // either takes about half a minute.
             const QString removed = s.providerUrl("/hostile/trickle?removed");
             const QString renamed = s.providerUrl("/hostile/trickle?renamed");
             ASSERT_TRUE(s.run().click("rail-nav-subscriptions"));
             ASSERT_TRUE(s.run().waitShown("subs-add", StandInSession::kStepTimeoutMs)) << s.diagnose();
             addOnSubscriptions(s, removed);
             addOnSubscriptions(s, renamed);
             ASSERT_TRUE(eventually([&] { return storedSubscriptions(s).size() == 3; }, 150000)) << s.diagnose();
             const QString removedId = storedSubscriptions(s)[removed]["id"].toString();
             const QString renamedId = storedSubscriptions(s)[renamed]["id"].toString();
             const QJsonValue fetchedBefore = fetchedAt(s, renamed);
             for (const QString& id : {removedId, renamedId}) {
                 ASSERT_TRUE(s.run().waitProperty("subscription-refresh-" + id, "enabled", true)) << s.diagnose();
                 ASSERT_TRUE(s.run().click("subscription-refresh-" + id));
                 ASSERT_TRUE(s.run().waitShown("subscription-refresh-ring-" + id, StandInSession::kStepTimeoutMs));
             }

             // While both fetches run, the user removes one and renames the other.
             removeOnSubscriptions(s, removedId);
             renameOnSubscriptions(s, renamedId, "Mine");
             EXPECT_TRUE(s.run().find("subscription-refresh-ring-" + renamedId).value("visible").toBool())
                 << "the refresh ended before the rename: the row shows nothing";
             EXPECT_EQ(fetchedAt(s, renamed), fetchedBefore);

             // The refreshes end: the renamed one's result is stored under its new name, and the
             // removed one's is dropped without a word (the user's removal is no failed refresh).
             QStringList toasts;
             QElapsedTimer watch;
             watch.start();
             qint64 endedAt = -1;
             while (endedAt < 0 || watch.elapsed() < endedAt + 6000) {
                 ASSERT_LT(watch.elapsed(), 120000) << "the refresh does not end" << s.diagnose();
                 const QJsonObject toast = s.run().find("app-toast-text");
                 if (toast.value("visible").toBool() && !toasts.contains(toast.value("text").toString())) {
                     toasts << toast.value("text").toString();
                 }
                 if (endedAt < 0 && !s.run().find("subscription-refresh-ring-" + renamedId).value("visible").toBool()) {
                     endedAt = watch.elapsed();
                 }
                 std::this_thread::sleep_for(std::chrono::milliseconds(100));
             }
             EXPECT_TRUE(toasts.contains(s.texts().text("subUpdated"))) << toasts.join(" | ").toStdString();
             EXPECT_FALSE(toasts.contains(s.texts().text("subActionFailed"))) << toasts.join(" | ").toStdString();
             EXPECT_TRUE(eventually([&] { return fetchedAt(s, renamed) != fetchedBefore; }, 30000))
                 << "the refresh stored nothing";
             expectRemovedAndRenamed(s, removed, removedId, renamed, renamedId, "Mine");

             // So it stays after a relaunch.
             ASSERT_TRUE(s.quitFromTray()) << s.diagnose();
             relaunch(s);
             ASSERT_TRUE(s.run().click("rail-nav-subscriptions"));
             ASSERT_TRUE(s.run().waitShown("subscription-card-" + renamedId, StandInSession::kStepTimeoutMs))
                 << s.diagnose();
             expectRemovedAndRenamed(s, removed, removedId, renamed, renamedId, "Mine");
             ASSERT_TRUE(s.quitFromTray()) << s.diagnose();
         }},
        {"SigkillWhileConnectedThenRelaunch",
         [](Matrix& m) {
             signalApp(m.session, SIGKILL);
             // The session lives on in the core, the system DNS still pointing at it: the
             // relaunch takes it over, and its end gives the DNS back.
             EXPECT_TRUE(wifiCaptured(m.session)) << shown(m.session.userDns());
             relaunch(m.session);
             ASSERT_TRUE(m.session.waitConnected()) << m.session.diagnose();
             ASSERT_TRUE(m.session.quitFromTray()) << m.session.diagnose();
         }},
        {"SigkillWhileConnectedThenRelaunchAfterTheCoreRestarted",
         [](Matrix& m) {
             signalApp(m.session, SIGKILL);
             // The machine restarted meanwhile: launchd runs the helper idle, and the DNS captured
             // by the killed session points at a resolver nobody asked for.
             ASSERT_TRUE(restartHelper(m.session));
             ASSERT_TRUE(eventually([&] { return corePid(m.session) > 0; }, 30000));
             EXPECT_TRUE(wifiCaptured(m.session));
             relaunch(m.session);
             // The restore at start: the user's DNS is back before anything is asked of them.
             EXPECT_TRUE(eventually([&] { return m.session.userDns() == m.before; }, 30000))
                 << shown(m.session.userDns()) << m.session.diagnose();
             EXPECT_TRUE(m.session.waitDisconnected(5000));
             ASSERT_TRUE(m.session.quitFromTray()) << m.session.diagnose();
         }},
        {"SigkillWhileConnectedThenRelaunchWithTheCoreGone",
         [](Matrix& m) {
             signalApp(m.session, SIGKILL);
             const qint64 core = corePid(m.session);
             ASSERT_GT(core, 0);
             ASSERT_EQ(::kill(static_cast<pid_t>(core), SIGKILL), 0);
             ASSERT_TRUE(eventually([&] { return ::kill(static_cast<pid_t>(core), 0) != 0; }, 30000));
             relaunch(m.session);
             // No session to take over and no core to ask: the DNS goes back all the same.
             EXPECT_TRUE(eventually([&] { return m.session.userDns() == m.before; }, 30000))
                 << shown(m.session.userDns()) << m.session.diagnose();
             EXPECT_TRUE(m.session.waitDisconnected(5000));
             ASSERT_TRUE(m.session.quitFromTray()) << m.session.diagnose();
         }},
        {"CoreKilledMidSession",
         [](Matrix& m) {
             StandInSession& s = m.session;
             const qint64 core = corePid(s);
             ASSERT_GT(core, 0);
             ASSERT_EQ(::kill(static_cast<pid_t>(core), SIGKILL), 0);
             // The health watch finds the core gone: the session is lost and the DNS given back at
             // once; the one-shot recovery installs the helper again and connects, the DNS
             // captured again.
             ASSERT_TRUE(eventually(
                 [&] {
                     const qint64 now = corePid(s);
                     return now > 0 && now != core;
                 },
                 120000))
                 << s.diagnose();
             ASSERT_TRUE(s.waitConnected()) << s.diagnose();
             EXPECT_TRUE(wifiCaptured(s)) << shown(s.userDns());
             EXPECT_TRUE(s.core("/standin/state")["tun"].toObject()["enable"].toBool());
             const QByteArray log = readFound(s.supportDir(), "events.log");
             const qsizetype lost = log.indexOf("session lost (controller_unreachable)");
             EXPECT_GE(lost, 0) << log.toStdString();
             EXPECT_GT(log.indexOf("dns capture: system resolver restored", lost), lost) << log.toStdString();
             ASSERT_TRUE(s.quitFromTray()) << s.diagnose();
         }},
        {"NetworkChangeMidSession",
         [](Matrix& m) {
             StandInSession& s = m.session;
             s.core("/standin/requests", "DELETE");
             // The Mac joins another network: Wi-Fi's lease brings another resolver.
             {
                 QFile in(s.hostState() + "/network.json");
                 ASSERT_TRUE(in.open(QIODevice::ReadOnly));
                 QJsonObject network = QJsonDocument::fromJson(in.readAll()).object();
                 QJsonArray services = network["services"].toArray();
                 for (qsizetype i = 0; i < services.size(); ++i) {
                     QJsonObject service = services[i].toObject();
                     if (service["name"] == "Wi-Fi") {
                         service["dhcp"] = QJsonArray{"10.77.0.1"};
                         services[i] = service;
                     }
                 }
                 network["services"] = services;
                 QSaveFile out(in.fileName());
                 ASSERT_TRUE(out.open(QIODevice::WriteOnly));
                 out.write(QJsonDocument(network).toJson());
                 ASSERT_TRUE(out.commit());
             }
             // The session follows: the core is reloaded with the new upstream (the follower
             // reads the resolvers about once a minute), still connected, the DNS captured again.
             const bool reloaded = eventually(
                 [&] {
                     for (const QJsonValue& request : s.core("/standin/requests")["requests"].toArray()) {
                         if (request["method"] == "PUT" && request["path"] == "/configs" &&
                             request["body"].toString().contains("10.77.0.1")) {
                             return true;
                         }
                     }
                     return false;
                 },
                 120000);
             EXPECT_TRUE(reloaded) << QJsonDocument(s.core("/standin/requests")).toJson().toStdString();
             EXPECT_TRUE(s.waitConnected(5000));
             EXPECT_TRUE(wifiCaptured(s)) << shown(s.userDns());
             EXPECT_TRUE(s.core("/standin/state")["tun"].toObject()["enable"].toBool());
             ASSERT_TRUE(s.quitFromTray()) << s.diagnose();
         }},
    };
    return table;
}

// The stores as the next start reads them: each file there is whole JSON, the subscription is
// still listed, and nothing was set aside as unreadable.
void expectStoresReadable(StandInSession& s, const QString& title) {
    const QDir support(s.supportDir());
    for (const QString& name : QStringList{"app_settings.json", "app_settings.bak.json", "subscriptions.json",
                                           "subscriptions.bak.json", "bypass_rules.json", "excluded_apps.json"}) {
        QFile file(support.filePath(name));
        if (!file.exists()) {
            continue;
        }
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        QJsonParseError error{};
        const QByteArray text = file.readAll();
        QJsonDocument::fromJson(text, &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << name.toStdString() << ": " << text.left(200).toStdString();
    }
    QFile subscriptions(support.filePath("subscriptions.json"));
    ASSERT_TRUE(subscriptions.open(QIODevice::ReadOnly));
    EXPECT_TRUE(subscriptions.readAll().contains(title.toUtf8()));
    const QStringList setAside = support.entryList({"*unreadable*"}, QDir::Files);
    EXPECT_TRUE(setAside.isEmpty()) << setAside.join(' ').toStdString();
}

// How every row ends, once the application is gone; whether the core still carries the session.
bool expectEndedClean(Matrix& m, bool sessionMayStay, const QString& title) {
    StandInSession& s = m.session;
    EXPECT_EQ(s.userDns(), m.before) << shown(s.userDns());
    EXPECT_TRUE(readFound(s.runFolder(), "dns_backup.json").isEmpty()) << "the DNS backup stays";
    // What may stay is the privileged helper alone, the LaunchDaemon installed with the user's
    // consent (launchd keeps it for the next connect).
    QStringList left;
    eventually(
        [&] {
            left = s.processes();
            return left.size() <= 1;
        },
        20000);
    EXPECT_LE(left.size(), 1) << left.join('\n').toStdString();
    expectStoresReadable(s, title);
    if (left.isEmpty()) {
        return false;
    }
    EXPECT_TRUE(left.front().contains("/Library/Application Support/app.tarvel.client/core/mihomo-darwin"))
        << left.front().toStdString();
    // It holds no session: TUN off, nothing flowing through it.
    const QJsonObject core = s.core("/standin/state");
    EXPECT_FALSE(core.isEmpty()) << "the helper does not answer";
    const bool carries = core["tun"].toObject()["enable"].toBool();
    if (!sessionMayStay) {
        EXPECT_FALSE(carries) << QJsonDocument(core).toJson().toStdString();
        EXPECT_EQ(core["flows"].toInt(), 0);
    }
    return carries;
}

class FaultMatrixFixedPorts : public ::testing::TestWithParam<MatrixRow> {};

TEST_P(FaultMatrixFixedPorts, EndsWithTheMachineAsTheUserLeftIt) {
    tarvel::test::XDisplay display(tarvel::test::XDisplay::Options{.tray = true});
    ASSERT_TRUE(display.ok()) << display.error().toStdString();
    StandInSession session(display.environment());
    ASSERT_TRUE(session.ready()) << session.error().toStdString();
    const MatrixRow& row = GetParam();
    if (row.prepare) {
        row.prepare(session);
        if (HasFatalFailure()) {
            return;
        }
    }

    ASSERT_TRUE(session.launch()) << session.diagnose();
    ASSERT_TRUE(session.addSubscription(session.providerAddress(row.sample))) << session.diagnose();
    ASSERT_TRUE(session.setUserDns("Wi-Fi", {"9.9.9.9"}));
    Matrix matrix{session, session.userDns()};
    ASSERT_EQ(matrix.before["Wi-Fi"], QStringList{"9.9.9.9"});
    ASSERT_TRUE(session.connect()) << session.diagnose();
    ASSERT_TRUE(wifiCaptured(session)) << shown(session.userDns());
    ASSERT_FALSE(session.secret().isEmpty());

    row.play(matrix);
    if (HasFatalFailure()) {
        return;
    }
    const bool sessionStayed = expectEndedClean(matrix, !row.sessionStaysBecause.empty(), row.title);
    if (sessionStayed && !HasFailure()) {
        GTEST_SKIP() << "the core still carries the session: " << row.sessionStaysBecause;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, FaultMatrixFixedPorts, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<MatrixRow>& info) { return info.param.name; });

} // namespace
} // namespace tarvel::host::test
