#include "mixed_listener.h"

#include "core_config.h"
#include "core_runtime.h"

#include <QUrl>
#include <QUuid>

#include <cstring>

namespace tarvel::standin {

MixedListener::MixedListener(CoreRuntime* runtime, QObject* parent) : QObject(parent), m_runtime(runtime) {
    connect(&m_server, &QTcpServer::newConnection, this, &MixedListener::onNewConnection);
}

MixedListener::~MixedListener() { closeAllFlows(); }

bool MixedListener::listen(quint16 port) {
    if (m_server.isListening() && (port == m_requestedPort || port == m_server.serverPort())) {
        return true;
    }
    close();
    m_requestedPort = port;
    return m_server.listen(QHostAddress::LocalHost, port);
}

void MixedListener::close() {
    if (m_server.isListening()) {
        m_server.close();
    }
}

void MixedListener::closeAllFlows() {
    for (const auto& flow : m_flows) {
        if (flow) {
            flow->finish();
        }
    }
    m_flows.clear();
}

void MixedListener::onNewConnection() {
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        std::erase_if(m_flows, [](const QPointer<RelayedFlow>& f) { return f.isNull(); });
        m_flows.emplace_back(new RelayedFlow(m_runtime, socket, this));
    }
}

RelayedFlow::RelayedFlow(CoreRuntime* runtime, QTcpSocket* client, QObject* parent)
    : QObject(parent), m_runtime(runtime), m_client(client) {
    client->setParent(this);
    connect(client, &QTcpSocket::readyRead, this, &RelayedFlow::onClientData);
    connect(client, &QTcpSocket::disconnected, this, &RelayedFlow::finish);
}

RelayedFlow::~RelayedFlow() {
    if (m_registered) {
        m_runtime->removeFlow(m_id);
    }
}

void RelayedFlow::finish() {
    if (m_phase == Phase::done) {
        maybeDelete();
        return;
    }
    if (m_phase == Phase::relaying) {
        pump(); // what the closing side sent last still goes through
    }
    m_phase = Phase::done;
    if (m_registered) {
        m_runtime->removeFlow(m_id);
        m_registered = false;
    }
    // Both sides flush what they still hold before they close.
    if (m_client) {
        m_client->disconnectFromHost();
    }
    if (m_upstream) {
        m_upstream->disconnectFromHost();
    }
    maybeDelete();
}

void RelayedFlow::maybeDelete() {
    const auto open = [](const QPointer<QTcpSocket>& s) { return s && s->state() != QAbstractSocket::UnconnectedState; };
    if (!open(m_client) && !open(m_upstream)) {
        deleteLater();
    }
}

void RelayedFlow::onClientData() {
    if (!m_client) {
        return;
    }
    switch (m_phase) {
    case Phase::start:
        m_pending += m_client->readAll();
        if (m_pending.isEmpty()) {
            return;
        }
        if (m_pending.at(0) == '\x05') {
            m_socks = true;
            m_phase = Phase::socksGreeting;
            handleSocksGreeting();
        } else {
            m_phase = Phase::httpHead;
            handleHttpHead();
        }
        return;
    case Phase::socksGreeting:
        m_pending += m_client->readAll();
        handleSocksGreeting();
        return;
    case Phase::socksRequest:
        m_pending += m_client->readAll();
        handleSocksRequest();
        return;
    case Phase::httpHead:
        m_pending += m_client->readAll();
        handleHttpHead();
        return;
    case Phase::connecting:
        m_pending += m_client->readAll();
        return;
    case Phase::relaying:
        pump();
        return;
    case Phase::done:
        m_client->readAll();
        return;
    }
}

void RelayedFlow::handleSocksGreeting() {
    if (m_pending.size() < 2) {
        return;
    }
    const int methods = static_cast<unsigned char>(m_pending.at(1));
    if (m_pending.size() < 2 + methods) {
        return;
    }
    const QByteArray offered = m_pending.mid(2, methods);
    m_pending.remove(0, 2 + methods);
    if (!offered.contains('\0')) {
        m_client->write(QByteArray("\x05\xFF", 2));
        finish();
        return;
    }
    m_client->write(QByteArray("\x05\x00", 2));
    m_phase = Phase::socksRequest;
    handleSocksRequest();
}

void RelayedFlow::handleSocksRequest() {
    if (m_pending.size() < 5) {
        return;
    }
    const auto* b = reinterpret_cast<const unsigned char*>(m_pending.constData());
    if (b[0] != 5) {
        finish();
        return;
    }
    std::string host;
    qsizetype at = 4;
    switch (b[3]) {
    case 1:
        if (m_pending.size() < 10) {
            return;
        }
        host = QHostAddress(static_cast<quint32>(b[4] << 24 | b[5] << 16 | b[6] << 8 | b[7])).toString().toStdString();
        at = 8;
        break;
    case 3: {
        const int length = b[4];
        if (m_pending.size() < 5 + length + 2) {
            return;
        }
        host = m_pending.mid(5, length).toStdString();
        at = 5 + length;
        break;
    }
    case 4: {
        if (m_pending.size() < 22) {
            return;
        }
        Q_IPV6ADDR raw;
        std::memcpy(raw.c, b + 4, 16);
        host = QHostAddress(raw).toString().toStdString();
        at = 20;
        break;
    }
    default:
        m_client->write(QByteArray("\x05\x08\x00\x01\x00\x00\x00\x00\x00\x00", 10));
        finish();
        return;
    }
    const auto port = static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
    const int command = b[1];
    m_pending.remove(0, at + 2);
    if (command != 1) {
        m_client->write(QByteArray("\x05\x07\x00\x01\x00\x00\x00\x00\x00\x00", 10));
        finish();
        return;
    }
    open(host, port);
}

void RelayedFlow::handleHttpHead() {
    const auto end = m_pending.indexOf("\r\n\r\n");
    if (end < 0) {
        if (m_pending.size() > 16 * 1024) {
            refuse("request head too large");
        }
        return;
    }
    const QByteArray head = m_pending.left(end + 2);
    const QByteArray line = m_pending.left(m_pending.indexOf("\r\n"));
    m_pending.remove(0, end + 4);
    const QList<QByteArray> parts = line.split(' ');
    if (parts.size() == 3 && parts[0] != "CONNECT") {
        forwardPlainRequest(parts, head);
        return;
    }
    if (parts.size() != 3) {
        m_client->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        finish();
        return;
    }
    QByteArray authority = parts[1];
    const auto colon = authority.lastIndexOf(':');
    bool ok = false;
    const int port = colon < 0 ? 0 : authority.mid(colon + 1).toInt(&ok);
    if (!ok || port < 1 || port > 65535) {
        m_client->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        finish();
        return;
    }
    QByteArray host = authority.left(colon);
    if (host.startsWith('[') && host.endsWith(']')) {
        host = host.mid(1, host.size() - 2);
    }
    open(host.toStdString(), static_cast<std::uint16_t>(port));
}

void RelayedFlow::forwardPlainRequest(const QList<QByteArray>& requestLine, const QByteArray& head) {
    // A proxy request names the whole address ("GET http://host:port/path HTTP/1.1"); the origin
    // is sent the path alone, with the proxy's own headers dropped and the connection ending with
    // the answer (one request per flow).
    const QUrl url(QString::fromLatin1(requestLine[1]));
    if (!url.isValid() || url.scheme() != QLatin1String("http") || url.host().isEmpty()) {
        m_client->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        finish();
        return;
    }
    QByteArray path = url.path(QUrl::FullyEncoded).toLatin1();
    if (path.isEmpty()) {
        path = "/";
    }
    if (url.hasQuery()) {
        path += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    }
    QByteArray forwarded = requestLine[0] + ' ' + path + ' ' + requestLine[2] + "\r\n";
    const QList<QByteArray> lines = head.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray header = lines[i].trimmed();
        if (header.isEmpty()) {
            continue;
        }
        const QByteArray name = header.left(header.indexOf(':')).trimmed().toLower();
        if (name == "proxy-connection" || name == "proxy-authorization" || name == "connection" ||
            name == "keep-alive") {
            continue;
        }
        forwarded += header + "\r\n";
    }
    forwarded += "Connection: close\r\n\r\n";
    m_pending.prepend(forwarded);
    m_plain = true;
    open(url.host().toStdString(), static_cast<std::uint16_t>(url.port(80)));
}

void RelayedFlow::refuse(const char* why) {
    m_runtime->log("warning", QStringLiteral("[TCP] refused: %1").arg(QLatin1String(why)));
    if (m_client) {
        if (m_socks) {
            m_client->write(QByteArray("\x05\x02\x00\x01\x00\x00\x00\x00\x00\x00", 10));
        } else {
            m_client->write("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        }
    }
    finish();
}

void RelayedFlow::open(const std::string& host, std::uint16_t port) {
    QHostAddress ip;
    std::string hostName;
    if (!ip.setAddress(QString::fromStdString(host))) {
        hostName = host;
        if (QString::fromStdString(host).compare("localhost", Qt::CaseInsensitive) == 0) {
            ip = QHostAddress(QHostAddress::LocalHost);
        }
    }
    // This core never leaves the machine: only loopback destinations are relayed.
    if (ip.isNull() || !ip.isLoopback()) {
        refuse("only loopback destinations are relayed");
        return;
    }
    const Route route = m_runtime->route(hostName, ip, port, m_client->peerAddress());
    const QString target = QStringLiteral("%1:%2").arg(QString::fromStdString(host)).arg(port);
    QStringList chain;
    for (const auto& hop : route.chains) {
        chain.prepend(QString::fromStdString(hop));
    }
    if (route.rejected()) {
        m_runtime->log("info", QStringLiteral("[TCP] %1 --> %2 rejected by %3(%4)")
                                   .arg(m_client->peerAddress().toString(), target,
                                        QString::fromStdString(route.rule), QString::fromStdString(route.rulePayload)));
        refuse("rejected by the rules");
        return;
    }
    m_id = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    FlowRecord flow;
    flow.id = m_id;
    flow.kind = m_socks ? "Socks5" : m_plain ? "HTTP" : "HTTPS";
    flow.sourceIp = m_client->peerAddress().toString().toStdString();
    flow.sourcePort = m_client->peerPort();
    flow.host = hostName;
    flow.destinationIp = ip.toString().toStdString();
    flow.destinationPort = port;
    flow.start = isoNow();
    flow.route = route;
    m_runtime->addFlow(std::move(flow));
    m_registered = true;
    m_runtime->log("info", QStringLiteral("[TCP] %1:%2 --> %3 match %4(%5) using %6")
                               .arg(m_client->peerAddress().toString())
                               .arg(m_client->peerPort())
                               .arg(target, QString::fromStdString(route.rule.empty() ? "None" : route.rule),
                                    QString::fromStdString(route.rulePayload), chain.join('/')));

    m_phase = Phase::connecting;
    m_upstream = new QTcpSocket(this);
    connect(m_upstream, &QTcpSocket::connected, this, &RelayedFlow::onUpstreamConnected);
    connect(m_upstream, &QTcpSocket::readyRead, this, &RelayedFlow::pump);
    connect(m_upstream, &QTcpSocket::disconnected, this, &RelayedFlow::finish);
    connect(m_upstream, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        if (m_phase == Phase::connecting) {
            if (m_client) {
                if (m_socks) {
                    m_client->write(QByteArray("\x05\x05\x00\x01\x00\x00\x00\x00\x00\x00", 10));
                } else {
                    m_client->write("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                }
            }
        }
        finish();
    });
    m_upstream->connectToHost(ip, port);
}

void RelayedFlow::onUpstreamConnected() {
    if (!m_client) {
        finish();
        return;
    }
    if (m_socks) {
        m_client->write(QByteArray("\x05\x00\x00\x01\x7F\x00\x00\x01\x00\x00", 10));
    } else if (!m_plain) {
        m_client->write("HTTP/1.1 200 Connection established\r\n\r\n");
    }
    m_phase = Phase::relaying;
    if (!m_pending.isEmpty()) {
        m_upstream->write(m_pending);
        m_runtime->countFlow(m_id, m_pending.size(), 0);
        m_pending.clear();
    }
    pump();
}

void RelayedFlow::pump() {
    if (m_phase != Phase::relaying || !m_client || !m_upstream) {
        return;
    }
    const QByteArray up = m_client->readAll();
    if (!up.isEmpty()) {
        m_upstream->write(up);
    }
    const QByteArray down = m_upstream->readAll();
    if (!down.isEmpty()) {
        m_client->write(down);
    }
    if (!up.isEmpty() || !down.isEmpty()) {
        m_runtime->countFlow(m_id, up.size(), down.size());
    }
}

} // namespace tarvel::standin
