#pragma once

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdint>
#include <string>
#include <vector>

namespace tarvel::standin {

class CoreRuntime;
class RelayedFlow;

/// The mixed port: HTTP proxy requests (CONNECT, and plain ones naming the whole address) and
/// SOCKS5 on loopback, relaying to loopback destinations only.
/// Each flow is routed by the running rules, counted, and listed in "/connections".
class MixedListener : public QObject {
    Q_OBJECT
public:
    explicit MixedListener(CoreRuntime* runtime, QObject* parent = nullptr);
    ~MixedListener() override;

    /// (Re)binds to 127.0.0.1:`port` unless already bound there; port 0 picks a free one.
    bool listen(quint16 port);
    void close();
    [[nodiscard]] bool listening() const { return m_server.isListening(); }
    [[nodiscard]] quint16 port() const { return m_server.isListening() ? m_server.serverPort() : 0; }
    /// Ends every relayed flow (DELETE "/connections").
    void closeAllFlows();

private:
    void onNewConnection();

    CoreRuntime* m_runtime;
    QTcpServer m_server;
    quint16 m_requestedPort = 0;
    std::vector<QPointer<RelayedFlow>> m_flows;
};

/// One client connection of the mixed port, from its handshake to the end of its relay.
class RelayedFlow : public QObject {
    Q_OBJECT
public:
    RelayedFlow(CoreRuntime* runtime, QTcpSocket* client, QObject* parent);
    ~RelayedFlow() override;
    void finish();

private:
    enum class Phase { start, socksGreeting, socksRequest, httpHead, connecting, relaying, done };
    void onClientData();
    void handleSocksGreeting();
    void handleSocksRequest();
    void handleHttpHead();
    void forwardPlainRequest(const QList<QByteArray>& requestLine, const QByteArray& head);
    void open(const std::string& host, std::uint16_t port);
    void refuse(const char* why);
    void onUpstreamConnected();
    void pump();
    void maybeDelete();

    CoreRuntime* m_runtime;
    QPointer<QTcpSocket> m_client;
    QPointer<QTcpSocket> m_upstream;
    Phase m_phase = Phase::start;
    bool m_socks = false;
    // A plain HTTP request passed on (no CONNECT): nothing is answered before the origin's reply.
    bool m_plain = false;
    QByteArray m_pending;
    std::string m_id;
    bool m_registered = false;
};

} // namespace tarvel::standin
