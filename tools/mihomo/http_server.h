#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tarvel::standin {

/// One HTTP/1.1 request as received.
struct HttpRequest {
    QByteArray method;
    QByteArray target; // raw request target, query included
    QByteArray path;   // raw path, still percent-encoded
    QByteArray query;  // raw query, without "?"
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;

    /// The first header of that name (letter case ignored), empty when absent.
    [[nodiscard]] QByteArray header(const QByteArray& name) const;
    /// The path split at "/" first and each piece percent-decoded after, so "%2F" stays inside a name.
    [[nodiscard]] std::vector<std::string> segments() const;
    /// Query items in order, form-decoded.
    [[nodiscard]] std::vector<std::pair<std::string, std::string>> queryItems() const;
    [[nodiscard]] std::string queryItem(const std::string& name) const;
    [[nodiscard]] bool isWebSocketUpgrade() const;
};

class HttpConnection;

/// Answers one request, now or later; answering twice does nothing.
class HttpResponder {
public:
    explicit HttpResponder(HttpConnection* connection);
    void send(int status, const QByteArray& body, const QByteArray& contentType = "application/json");
    void sendJson(int status, const std::string& jsonText);
    /// Closes the connection once the answer has been written.
    void closeAfterSending() { m_closeAfter = true; }
    [[nodiscard]] bool answered() const { return m_answered; }
    [[nodiscard]] HttpConnection* connection() const { return m_connection; }

private:
    QPointer<HttpConnection> m_connection;
    bool m_answered = false;
    bool m_closeAfter = false;
};

/// A small keep-alive HTTP/1.1 server on one loopback address. Requests that ask for a WebSocket
/// upgrade are offered, unread, to the upgrade handler.
class HttpServer : public QObject {
    Q_OBJECT
public:
    using RequestHandler = std::function<void(const HttpRequest&, std::shared_ptr<HttpResponder>)>;
    /// Given the upgrade request and its socket (nothing read from it yet); answers whether it
    /// took the socket. A socket not taken gets the request handled as a plain request.
    using UpgradeHandler = std::function<bool(const HttpRequest&, QTcpSocket*)>;

    explicit HttpServer(QObject* parent = nullptr);
    ~HttpServer() override;

    void setRequestHandler(RequestHandler handler) { m_onRequest = std::move(handler); }
    void setUpgradeHandler(UpgradeHandler handler) { m_onUpgrade = std::move(handler); }

    bool listen(const QHostAddress& address, quint16 port);
    [[nodiscard]] quint16 port() const { return m_port; }
    [[nodiscard]] QString errorString() const { return m_server.errorString(); }
    /// Stops accepting (new connections are refused) and drops every open connection except
    /// `keep`, which closes once its answer is written; listens again after `ms`.
    void refuseFor(int ms, HttpConnection* keep);

private:
    friend class HttpConnection;
    void onNewConnection();

    QTcpServer m_server;
    QHostAddress m_address;
    quint16 m_port = 0;
    RequestHandler m_onRequest;
    UpgradeHandler m_onUpgrade;
    std::vector<QPointer<HttpConnection>> m_connections;
};

class HttpConnection : public QObject {
    Q_OBJECT
public:
    HttpConnection(HttpServer* server, QTcpSocket* socket);
    ~HttpConnection() override;

    void write(int status, const QByteArray& body, const QByteArray& contentType, bool close);
    void closeSoon() { m_closeAfterAnswer = true; }
    void abort();

private:
    void process();
    void fail(int status, const char* message);

    HttpServer* m_server;
    QPointer<QTcpSocket> m_socket;
    bool m_busy = false;
    bool m_closeAfterAnswer = false;
    bool m_haveHead = false;
    HttpRequest m_request;
    qsizetype m_bodyLength = 0;
};

QByteArray reasonPhrase(int status);

} // namespace tarvel::standin
