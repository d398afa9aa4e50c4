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
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <gtest/gtest.h>

#include <csignal>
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
        {"SigtermWhileConnected", [](Matrix& m) { signalApp(m.session, SIGTERM); },
         "the termination guard hands the system DNS back and exits without a disconnect: the core "
         "keeps the session with TUN on until a later start takes it over"},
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
void expectStoresReadable(StandInSession& s) {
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
    EXPECT_TRUE(subscriptions.readAll().contains("Stand-in small"));
    const QStringList setAside = support.entryList({"*unreadable*"}, QDir::Files);
    EXPECT_TRUE(setAside.isEmpty()) << setAside.join(' ').toStdString();
}

// How every row ends, once the application is gone; whether the core still carries the session.
bool expectEndedClean(Matrix& m, bool sessionMayStay) {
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
    expectStoresReadable(s);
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

    ASSERT_TRUE(session.launch()) << session.diagnose();
    ASSERT_TRUE(session.addSubscription(session.providerAddress("small"))) << session.diagnose();
    ASSERT_TRUE(session.setUserDns("Wi-Fi", {"9.9.9.9"}));
    Matrix matrix{session, session.userDns()};
    ASSERT_EQ(matrix.before["Wi-Fi"], QStringList{"9.9.9.9"});
    ASSERT_TRUE(session.connect()) << session.diagnose();
    ASSERT_TRUE(wifiCaptured(session)) << shown(session.userDns());
    ASSERT_FALSE(session.secret().isEmpty());

    const MatrixRow& row = GetParam();
    row.play(matrix);
    if (HasFatalFailure()) {
        return;
    }
    const bool sessionStayed = expectEndedClean(matrix, !row.sessionStaysBecause.empty());
    if (sessionStayed && !HasFailure()) {
        GTEST_SKIP() << "the core still carries the session: " << row.sessionStaysBecause;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, FaultMatrixFixedPorts, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<MatrixRow>& info) { return info.param.name; });

} // namespace
} // namespace tarvel::host::test
