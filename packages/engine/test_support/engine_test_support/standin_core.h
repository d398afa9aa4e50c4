#pragma once

#include "base/yaml_json.h"

#include <QByteArray>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tarvel::test {

/// One answer of the stand-in core's controller.
struct StandinReply {
    int status = 0;
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;

    /// The body as JSON (null when it is empty or not JSON).
    [[nodiscard]] Json json() const;
};

struct StandinCoreOptions {
    /// The configuration to start on; "external-controller" and "secret" are filled in.
    Json config = minimalConfig();
    /// The controller secret; empty gives a fresh random one.
    QString secret;
    /// The start profile (TARVEL_MIHOMO_PROFILE) of this process, e.g. {"version": "v1.19.30"}.
    Json profile = Json::object();
    /// Extra environment of the child.
    QMap<QString, QString> environment;
    /// Default: the built stand-in "mihomo".
    QString executable;
    /// Wait in start() until "/version" answers.
    bool waitUntilReady = true;
    std::chrono::milliseconds readyTimeout{20000};

    /// Mixed port off, rule mode, no proxies or groups, one rule "MATCH,DIRECT".
    static Json minimalConfig();
};

/// The stand-in proxy core as a child process on a free loopback controller port, with a
/// secret and a configuration, plus blocking helpers for its REST and control endpoints.
class StandinCore {
public:
    explicit StandinCore(StandinCoreOptions options = {});
    ~StandinCore();
    StandinCore(const StandinCore&) = delete;
    StandinCore& operator=(const StandinCore&) = delete;

    /// Starts the child (retrying on another port when the chosen one was taken meanwhile);
    /// throws std::runtime_error when it does not come up.
    void start();
    /// Polls "/version" until it answers 200.
    bool waitUntilReady(std::chrono::milliseconds timeout);
    /// SIGTERM, then SIGKILL after 3 s; answers the exit code (none when it did not run or was killed).
    std::optional<int> stop();
    [[nodiscard]] bool running() const;
    [[nodiscard]] qint64 pid() const;

    [[nodiscard]] QString host() const { return QStringLiteral("127.0.0.1"); }
    [[nodiscard]] quint16 port() const { return m_port; }
    [[nodiscard]] const QString& secret() const { return m_secret; }
    [[nodiscard]] QString homeDir() const;
    [[nodiscard]] QString configPath() const;
    [[nodiscard]] QString eventsPath() const;
    /// The lines of the events file (start, signal, exit).
    [[nodiscard]] std::vector<Json> events() const;
    /// What the child wrote to its standard output and error so far.
    [[nodiscard]] QString output();

    /// A raw request to the controller (Connection: close), with the bearer secret unless told not to.
    StandinReply request(const QByteArray& method, const QByteArray& target, const QByteArray& body = {},
                         bool withSecret = true) const;
    /// A control or REST call that must succeed (status below 300); answers the JSON body.
    Json call(const QByteArray& method, const QByteArray& target, const Json& body = Json()) const;

    [[nodiscard]] Json state() const;
    /// The requests the controller received (control requests excepted), oldest first.
    [[nodiscard]] std::vector<Json> requests() const;
    void clearRequests() const;
    /// Answers `method` `path` (raw path, no query) with `status` and the raw `body`, `times`
    /// times (-1: until cleared).
    void overrideAnswer(const QByteArray& method, const QByteArray& path, int status, const QByteArray& body,
                        int times = -1) const;
    void clearOverrides() const;
    void scriptDelays(const Json& script) const;
    /// PUT "/configs" with the configuration as payload; answers the status.
    int loadConfig(const Json& config) const;

    /// A loopback TCP port that was free a moment ago.
    static quint16 freePort();

private:
    bool launch();

    StandinCoreOptions m_options;
    QString m_secret;
    quint16 m_port = 0;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_process;
    QByteArray m_output;
};

/// A raw request (Connection: close) to a stand-in controller on `port`, with the bearer secret
/// unless told not to; status 0 when nothing answered.
StandinReply controllerRequest(quint16 port, const QString& secret, const QByteArray& method, const QByteArray& target,
                               const QByteArray& body = {}, bool withSecret = true);
/// A call to a stand-in controller that must succeed (status below 300); answers the JSON body.
Json controllerCall(quint16 port, const QString& secret, const QByteArray& method, const QByteArray& target,
                    const Json& body = Json());

/// The value of a header in one entry of StandinCore::requests() (letter case ignored).
std::optional<std::string> requestHeader(const Json& request, const std::string& name);

} // namespace tarvel::test
