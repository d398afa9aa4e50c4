#pragma once

#include "catalogue.h"
#include "child_tools.h"
#include "host_run.h"

#include <QJsonObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <map>

namespace tarvel::host::test {

/// The real `Tarvel` (the host with the real App) on the stand-ins, as a user meets it in English,
/// on the display the test gives (a virtual one with the stand-in tray, `XDisplay`): the stand-in
/// provider and a data folder of its own. The
/// session's core is the stand-in under the stand-in launchd, on the application's fixed controller
/// port (a suite that uses this class ends in "FixedPorts"). Whatever happens, nothing of the run
/// outlives the object.
class StandInSession {
public:
    /// How long one step of the user's may take (ASan builds on a busy machine).
    static constexpr int kStepTimeoutMs = 120000;

    /// `display`: the environment that puts the application on the test's display.
    explicit StandInSession(QProcessEnvironment display);
    ~StandInSession();
    StandInSession(const StandInSession&) = delete;
    StandInSession& operator=(const StandInSession&) = delete;

    /// Whether the provider came up and the controller port was free.
    [[nodiscard]] bool ready() const { return m_error.isEmpty(); }
    [[nodiscard]] const QString& error() const { return m_error; }

    /// The provider's address of one of its samples ("small", ...).
    [[nodiscard]] QString providerAddress(const QString& sample) const { return m_provider + "/sub/" + sample; }
    /// The provider's address of any of its paths ("/hostile/html").
    [[nodiscard]] QString providerUrl(const QString& path) const { return m_provider + path; }
    /// The language the application runs in from its next launch on, and the texts it then shows
    /// ("ru", "ru_RU.UTF-8").
    void useLanguage(const QString& code, const QString& locale);

    /// Starts the application (again after it ended: a relaunch on the same folders); whether the
    /// host loaded App.
    bool launch();
    /// An environment variable for the application from its next launch on (the stand-ins' knobs).
    void setEnvironment(const QString& name, const QString& value) { m_env.insert(name, value); }
    /// On the welcome screen: the address typed in, Continue, then the shell on the home screen.
    bool addSubscription(const QString& address);
    /// Sets the user's own DNS server on a service with the stand-in `networksetup`.
    bool setUserDns(const QString& service, const QStringList& servers);
    /// The power button, the consent to install the helper when it is asked, then connected.
    bool connect();
    /// The power button of a connected session, then disconnected.
    bool disconnect();
    /// Whether the home screen says connected now, or becomes so within the time.
    bool waitConnected(int timeoutMs = kStepTimeoutMs);
    bool waitDisconnected(int timeoutMs = kStepTimeoutMs);
    /// Quit from the tray's menu (its action triggered); whether the process then ended by itself
    /// with status 0.
    bool quitFromTray();
    /// Whether the process ended by itself with status 0 within the time.
    bool endedCleanly(int timeoutMs = kChildTimeoutMs);

    [[nodiscard]] HostRun& run() { return m_run; }
    [[nodiscard]] const Catalogue& texts() const { return m_texts; }
    [[nodiscard]] QString runFolder() const { return m_runFolder; }
    /// The stand-in macOS tools' state folder (network.json, launchd.json, ...) and system root,
    /// inside the application's data folder (they exist once the application has started).
    [[nodiscard]] QString hostState() const;
    [[nodiscard]] QString systemRoot() const;
    /// The application support folder (the stores), in the stand-in user's home.
    [[nodiscard]] QString supportDir() const;
    /// The stand-in Mac's network services with their manual DNS servers, as the user set them.
    [[nodiscard]] std::map<QString, QStringList> userDns() const;
    /// The secret of the core's controller (once a session was connected).
    [[nodiscard]] QString secret();
    /// A request to the core's controller with that secret.
    QJsonObject core(const QByteArray& path, const QByteArray& method = "GET", const QByteArray& body = {});
    /// The processes of the run still alive: "pid: command line".
    [[nodiscard]] QStringList processes() const;
    /// The last lines of the application's standard error, for a failure's message.
    [[nodiscard]] std::string diagnose();

private:
    QString m_error;
    QString m_tools;
    ToolChild m_providerChild;
    QString m_provider;
    HostRun m_run;
    QString m_runFolder;
    QProcessEnvironment m_env;
    Catalogue m_texts{QStringLiteral("en")};
    QString m_secret;
};

} // namespace tarvel::host::test
