#pragma once

#include "base/stream.h"
#include "base/yaml_json.h"
#include "mihomo/controller_socket.h"
#include "vpn_engine/connections_snapshot.h"
#include "vpn_engine/core_log_event.h"
#include "vpn_engine/proxy_topology.h"
#include "vpn_engine/routing_mode.h"
#include "vpn_engine/traffic.h"
#include "vpn_engine/vpn_engine.h"

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>

class QNetworkReply;

namespace tarvel {

/// The client of a running core's REST controller and of its traffic and log streams; one per
/// session or task. Reads need status 200 with a JSON object ("controller_unreachable" with the
/// status otherwise); writes need a status below 400 ("config_invalid" with the status
/// otherwise); a request that gets no answer at all fails with `ControllerConnectionError`.
/// Requests carry no time-out unless `setCallTimeout` gives one; `abortInFlight` ends them all.
class MihomoRestClient {
public:
    /// What every delay test probes: an endpoint that answers 204 with an empty body.
    static constexpr const char* kDelayProbeUrl = "http://www.gstatic.com/generate_204";
    static constexpr const char* kDelayTimeoutMs = "10000";

    /// `client` is taken over (a new one is made when none is given). `closeWait` bounds how long
    /// `close` waits for each stream socket to close.
    MihomoRestClient(QString host, int port, QString secret, std::unique_ptr<QNetworkAccessManager> client = {},
                     std::chrono::milliseconds closeWait = std::chrono::seconds(2));
    ~MihomoRestClient();
    MihomoRestClient(const MihomoRestClient&) = delete;
    MihomoRestClient& operator=(const MihomoRestClient&) = delete;

    [[nodiscard]] const QString& host() const { return m_host; }
    [[nodiscard]] int port() const { return m_port; }

    /// Bounds every later request to `timeout` (none: unbounded, the default).
    void setCallTimeout(std::optional<std::chrono::milliseconds> timeout) { m_callTimeout = timeout; }
    /// Ends every request in flight; each fails with `ControllerConnectionError`.
    void abortInFlight();

    /// GET "/version": the "version" text.
    QCoro::Task<QString> version();
    /// GET "/configs": the "mode" when it is exactly a mode name; "config_invalid" otherwise.
    QCoro::Task<RoutingMode> routingMode();
    /// GET "/configs": whether "tun" is an object whose "enable" is true.
    QCoro::Task<bool> tunEnabled();
    /// PATCH "/configs" {"mode": name}.
    QCoro::Task<void> setMode(RoutingMode mode);
    /// PATCH "/configs" {"tun": {"enable": false}}: only ever switches TUN off (a configuration
    /// that enables it switches it on).
    QCoro::Task<void> setTun();
    /// PUT "/configs?force=true" {"payload": text}: the core replaces its whole configuration.
    QCoro::Task<void> loadConfig(QString configuration);
    /// The request body of `loadConfig` for a configuration given as UTF-8 JSON text. Pure, so a
    /// large configuration's body is built on a worker.
    [[nodiscard]] static QByteArray configLoadBody(const std::string& configuration);
    /// The same body for a configuration still held as a tree: written out and escaped in one pass,
    /// into room for `expectedSize` bytes made up front (more costs no more than address space).
    [[nodiscard]] static QByteArray configLoadBody(const Json& configuration, std::size_t expectedSize = 0);
    /// `loadConfig` with a body that `configLoadBody` made.
    QCoro::Task<void> loadConfigBody(QByteArray body);
    /// GET "/proxies": the object of name to proxy, in the core's order.
    QCoro::Task<Json> proxies() { return proxies(nullptr); }
    /// PUT "/proxies/<group>" {"name": node}.
    QCoro::Task<void> selectProxy(QString group, QString node);
    /// DELETE "/connections"; never fails.
    QCoro::Task<void> closeConnections();
    /// GET "/connections".
    QCoro::Task<ConnectionsSnapshot> connectionsSnapshot();
    /// GET "/proxies/<name>/delay": milliseconds, none for any answer but 200 with a number.
    QCoro::Task<std::optional<std::int64_t>> delay(QString name);
    /// GET "/group/<group>/delay": member to milliseconds; empty when the core's test timed out
    /// (504), none for any other answer but 200 with an object.
    QCoro::Task<std::optional<DelayMap>> groupDelay(QString group);
    /// The groups ("GLOBAL"'s members first, in its order, then the rest in the core's order) and
    /// every node, completed from "/providers/proxies".
    QCoro::Task<ProxyTopology> topology();

    /// Whether the core runs the block-all configuration: GET "/rules" and "/configs" (read rule),
    /// then `proxies`; failures pass on.
    QCoro::Task<bool> isFailClosedPlaceholder();

    /// The traffic WebSocket; opening it again closes the earlier socket (its stream ends).
    Stream<Traffic> trafficStream();
    /// The log WebSocket at `level`; opening it again closes the earlier socket (its stream ends).
    Stream<CoreLogEvent> logStream(CoreLogLevel level);

    /// Closes both sockets (waiting at most `closeWait` each) and the HTTP client; never fails.
    /// No request may follow.
    QCoro::Task<void> close();

    /// Percent-encodes a group or node name as a URI component (UTF-8; all but ASCII letters,
    /// digits and - _ . ! ~ * ' ( ) escaped).
    [[nodiscard]] static QByteArray encodeName(const QString& name);

private:
    struct Answer {
        int status = 0;
        QByteArray body;
    };

    QCoro::Task<Answer> send(QByteArray method, QByteArray encodedPath, QByteArray query = {}, QByteArray body = {});
    /// The answer's JSON object, or none; a large body is read on a worker.
    /// With `kept`, only those keys are read (see `parseJsonText`); it must outlive the read.
    static QCoro::Task<std::optional<Json>> parseAnswer(QByteArray body, const JsonKeptKeys* kept = nullptr);
    QCoro::Task<Json> read(QByteArray encodedPath, const JsonKeptKeys* kept = nullptr);
    QCoro::Task<Json> proxies(const JsonKeptKeys* kept);
    QCoro::Task<void> write(QByteArray method, QByteArray encodedPath, QByteArray query, Json body);
    QCoro::Task<void> writeBody(QByteArray method, QByteArray encodedPath, QByteArray query, QByteArray body);
    [[nodiscard]] QUrl url(const QByteArray& scheme, const QByteArray& encodedPath, const QByteArray& query) const;
    [[nodiscard]] static QByteArray probeQuery();
    template <typename T>
    std::unique_ptr<ControllerSocket> openSocket(const QByteArray& path, const QByteArray& query,
                                           std::shared_ptr<StreamController<T>> controller,
                                           std::optional<T> (*parse)(const QByteArray&));
    void retire(std::unique_ptr<ControllerSocket> socket, std::function<void()> closeStream);

    QString m_host;
    int m_port;
    QString m_secret;
    std::unique_ptr<QNetworkAccessManager> m_client;
    std::chrono::milliseconds m_closeWait;
    std::optional<std::chrono::milliseconds> m_callTimeout;
    std::set<QNetworkReply*> m_inFlight; // erased before each reply is deleted
    std::unique_ptr<ControllerSocket> m_trafficSocket;
    std::shared_ptr<StreamController<Traffic>> m_trafficStream;
    std::unique_ptr<ControllerSocket> m_logSocket;
    std::shared_ptr<StreamController<CoreLogEvent>> m_logStream;
    bool m_closed = false;
};

} // namespace tarvel
