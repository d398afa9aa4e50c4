#pragma once

#include "core_config.h"
#include "http_server.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace tarvel::standin {

class CoreApp;

/// The REST controller with its two WebSocket streams and the test-control endpoints under
/// "/standin/", all behind the same bearer secret.
class Controller : public QObject {
    Q_OBJECT
public:
    Controller(CoreApp& app, std::string secret, QObject* parent = nullptr);
    ~Controller() override;

    bool listen(const HostPort& address, std::string& error);
    [[nodiscard]] quint16 port() const { return m_http.port(); }

private:
    struct Override {
        std::string method;
        std::string path;
        int status = 200;
        QByteArray body;
        QByteArray contentType;
        int skip = 0;       // matching requests answered as usual before the overridden ones
        int remaining = -1; // -1: until cleared
    };
    // A request answered as usual, only this much later.
    struct Slow {
        std::string method;
        std::string path;
        int ms = 0;
        int skip = 0;       // matching requests answered at once before the slowed ones
        int remaining = -1; // -1: until cleared
    };
    struct LogSocket {
        QPointer<QWebSocket> socket;
        int level = 1;
    };

    void handle(const HttpRequest& request, std::shared_ptr<HttpResponder> responder);
    bool upgrade(const HttpRequest& request, QTcpSocket* socket);
    [[nodiscard]] bool authorised(const HttpRequest& request) const;
    bool applyOverride(const HttpRequest& request, HttpResponder& responder);
    void remember(const HttpRequest& request);

    void dispatch(const HttpRequest& request, const std::shared_ptr<HttpResponder>& responder);
    /// The delay of a slowed endpoint for this request (used up by it), or 0.
    int takeSlow(const HttpRequest& request);
    void handleRest(const HttpRequest& request, const std::vector<std::string>& path,
                    const std::shared_ptr<HttpResponder>& responder);
    void handleControl(const HttpRequest& request, const std::vector<std::string>& path,
                       const std::shared_ptr<HttpResponder>& responder);
    void proxyDelay(const std::string& name, const HttpRequest& request, const std::shared_ptr<HttpResponder>& responder);
    void groupDelay(const std::string& name, const HttpRequest& request, const std::shared_ptr<HttpResponder>& responder);

    void onWebSocket();
    void sendTrafficFrame();
    void broadcastLog(const QString& type, const QString& payload);
    void broadcastRaw(std::vector<QPointer<QWebSocket>> sockets, const QString& text);

    CoreApp& m_app;
    std::string m_secret;
    HttpServer m_http;
    QWebSocketServer m_ws;
    std::vector<QPointer<QWebSocket>> m_trafficSockets;
    std::vector<LogSocket> m_logSockets;
    QTimer m_trafficTimer;
    // Scripted load: bytes added before each traffic frame, and a steady stream of log lines.
    std::int64_t m_frameUp = 0;
    std::int64_t m_frameDown = 0;
    QTimer m_logTimer;
    QString m_steadyLogType;
    std::uint64_t m_steadyLogCount = 0;
    std::int64_t m_lastUp = 0;
    std::int64_t m_lastDown = 0;
    std::deque<Json> m_requests;
    std::vector<Override> m_overrides;
    std::vector<Slow> m_slow;
};

} // namespace tarvel::standin
