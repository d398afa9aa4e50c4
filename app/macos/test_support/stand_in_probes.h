#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <thread>

namespace tarvel::host::test {

/// The application's fixed macOS controller port. The tests that drive a session through it take
/// the "fixed_ports" lock (their suite names end in "FixedPorts").
inline constexpr quint16 kCoreControllerPort = 9188;

/// Polls `done` every 200 ms until it holds or the time runs out.
bool eventually(const std::function<bool()>& done, int timeoutMs = 120000);

/// A TCP connection to a loopback port (30 s receive time-out), or -1.
int connectTo(quint16 port);
void writeAll(int fd, const QByteArray& data);

/// A loopback HTTP server of the test: answers every request with `body` (and the extra header
/// lines, each ending in "\r\n"), one connection at a time.
class LoopbackServer {
public:
    explicit LoopbackServer(QByteArray body, QByteArray extraHeaders = {});
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;
    [[nodiscard]] quint16 port() const { return m_port; }
    /// How many requests it has answered.
    [[nodiscard]] int answered() const { return m_answered; }

private:
    void serve();
    QByteArray m_body;
    QByteArray m_headers;
    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_answered{0};
    std::thread m_thread;
};

/// An HTTP GET through the core's mixed port (a CONNECT tunnel to a loopback port): the response
/// body's size, or -1.
qint64 fetchThroughProxy(quint16 proxyPort, quint16 targetPort);

/// A request to the core's controller with the session's secret: the JSON object it answers, or
/// an empty object (also for an answer without a body).
QJsonObject askController(const QString& secret, const QByteArray& path, const QByteArray& method = "GET",
                          const QByteArray& body = {});

/// Runs a stand-in macOS tool on the state folder the application's tools use; whether it exited 0.
bool runStandInTool(const QString& tools, const QString& stateFolder, const QString& name, const QStringList& arguments);

/// Ends the processes a run left behind in `folder` (SIGTERM, then SIGKILL).
void endLeftovers(const QString& folder, const QList<qint64>& except = {});

/// The first file of that name under `folder`, read whole; empty when there is none.
QByteArray readFound(const QString& folder, const QString& name, QString* path = nullptr);

/// The controller's secret of the running session, from the configuration the core was given.
QString sessionSecret(const QString& folder);

} // namespace tarvel::host::test
