#include "http_server.h"

#include <QTimer>
#include <QUrl>

namespace tarvel::standin {

namespace {

constexpr qsizetype kMaxHead = 64 * 1024;
constexpr qsizetype kMaxBody = 64 * 1024 * 1024;

std::string percentDecode(const QByteArray& raw, bool plusIsSpace) {
    QByteArray text = raw;
    if (plusIsSpace) {
        text.replace('+', ' ');
    }
    return QByteArray::fromPercentEncoding(text).toStdString();
}

} // namespace

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "Status";
    }
}

QByteArray HttpRequest::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return {};
}

std::vector<std::string> HttpRequest::segments() const {
    std::vector<std::string> out;
    for (const QByteArray& piece : path.split('/')) {
        if (!piece.isEmpty()) {
            out.push_back(percentDecode(piece, false));
        }
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> HttpRequest::queryItems() const {
    std::vector<std::pair<std::string, std::string>> out;
    if (query.isEmpty()) {
        return out;
    }
    for (const QByteArray& item : query.split('&')) {
        if (item.isEmpty()) {
            continue;
        }
        const auto eq = item.indexOf('=');
        if (eq < 0) {
            out.emplace_back(percentDecode(item, true), std::string());
        } else {
            out.emplace_back(percentDecode(item.left(eq), true), percentDecode(item.mid(eq + 1), true));
        }
    }
    return out;
}

std::string HttpRequest::queryItem(const std::string& name) const {
    for (const auto& [key, value] : queryItems()) {
        if (key == name) {
            return value;
        }
    }
    return {};
}

bool HttpRequest::isWebSocketUpgrade() const {
    return header("Upgrade").trimmed().compare("websocket", Qt::CaseInsensitive) == 0;
}

HttpResponder::HttpResponder(HttpConnection* connection) : m_connection(connection) {}

void HttpResponder::send(int status, const QByteArray& body, const QByteArray& contentType) {
    if (m_answered) {
        return;
    }
    m_answered = true;
    if (m_connection) {
        m_connection->write(status, body, contentType, m_closeAfter);
    }
}

void HttpResponder::sendJson(int status, const std::string& jsonText) {
    send(status, QByteArray::fromStdString(jsonText));
}

HttpServer::HttpServer(QObject* parent) : QObject(parent) {
    connect(&m_server, &QTcpServer::newConnection, this, &HttpServer::onNewConnection);
}

HttpServer::~HttpServer() {
    for (const auto& connection : m_connections) {
        if (connection) {
            connection->abort();
        }
    }
}

bool HttpServer::listen(const QHostAddress& address, quint16 port) {
    m_address = address;
    if (!m_server.listen(address, port)) {
        return false;
    }
    m_port = m_server.serverPort();
    return true;
}

void HttpServer::refuseFor(int ms, HttpConnection* keep) {
    m_server.close();
    for (const auto& connection : m_connections) {
        if (!connection) {
            continue;
        }
        if (connection == keep) {
            connection->closeSoon();
        } else {
            connection->abort();
        }
    }
    QTimer::singleShot(ms, this, [this] {
        if (!m_server.isListening()) {
            m_server.listen(m_address, m_port);
        }
    });
}

void HttpServer::onNewConnection() {
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        std::erase_if(m_connections, [](const QPointer<HttpConnection>& c) { return c.isNull(); });
        m_connections.emplace_back(new HttpConnection(this, socket));
    }
}

HttpConnection::HttpConnection(HttpServer* server, QTcpSocket* socket)
    : QObject(server), m_server(server), m_socket(socket) {
    socket->setParent(this);
    connect(socket, &QTcpSocket::readyRead, this, &HttpConnection::process);
    connect(socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
    QTimer::singleShot(0, this, &HttpConnection::process);
}

HttpConnection::~HttpConnection() = default;

void HttpConnection::abort() {
    if (m_socket) {
        m_socket->abort();
    }
    deleteLater();
}

void HttpConnection::fail(int status, const char* message) {
    m_closeAfterAnswer = true;
    m_busy = true;
    write(status, QByteArray("{\"message\":\"") + message + "\"}", "application/json", true);
}

void HttpConnection::write(int status, const QByteArray& body, const QByteArray& contentType, bool close) {
    if (!m_socket) {
        return;
    }
    close = close || m_closeAfterAnswer;
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    if (status != 204) {
        out += "Content-Type: " + contentType + "\r\n";
        out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    }
    if (close) {
        out += "Connection: close\r\n";
    }
    out += "\r\n";
    if (status != 204) {
        out += body;
    }
    m_socket->write(out);
    m_busy = false;
    m_haveHead = false;
    m_request = HttpRequest();
    if (close) {
        m_socket->disconnectFromHost();
        return;
    }
    QTimer::singleShot(0, this, &HttpConnection::process);
}

void HttpConnection::process() {
    if (!m_socket || m_busy || m_socket->state() != QAbstractSocket::ConnectedState) {
        return;
    }
    if (!m_haveHead) {
        const QByteArray available = m_socket->peek(std::min<qint64>(m_socket->bytesAvailable(), kMaxHead + 4));
        const auto end = available.indexOf("\r\n\r\n");
        if (end < 0) {
            if (available.size() > kMaxHead) {
                fail(431, "request head too large");
            }
            return;
        }
        const QByteArray head = available.left(end);
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> requestLine = lines.front().trimmed().split(' ');
        if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) {
            fail(400, "bad request line");
            return;
        }
        HttpRequest request;
        request.method = requestLine[0];
        request.target = requestLine[1];
        const auto question = request.target.indexOf('?');
        request.path = question < 0 ? request.target : request.target.left(question);
        request.query = question < 0 ? QByteArray() : request.target.mid(question + 1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const auto colon = line.indexOf(':');
            if (colon <= 0) {
                continue;
            }
            request.headers.emplace_back(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
        }
        if (request.isWebSocketUpgrade() && m_server->m_onUpgrade) {
            // The upgrade handler reads the handshake itself: leave the bytes in the socket.
            QPointer<QTcpSocket> socket = m_socket;
            disconnect(socket, nullptr, this, nullptr);
            socket->setParent(nullptr);
            m_socket = nullptr;
            if (m_server->m_onUpgrade(request, socket)) {
                deleteLater();
                return;
            }
            // Not taken: serve it as a plain request on this connection.
            m_socket = socket;
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, &HttpConnection::process);
            connect(socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
        }
        m_socket->read(end + 4);
        const QByteArray transfer = request.header("Transfer-Encoding");
        if (!transfer.isEmpty() && transfer.compare("identity", Qt::CaseInsensitive) != 0) {
            fail(411, "chunked bodies are not supported");
            return;
        }
        bool ok = true;
        const QByteArray length = request.header("Content-Length");
        m_bodyLength = length.isEmpty() ? 0 : length.toLongLong(&ok);
        if (!ok || m_bodyLength < 0) {
            fail(400, "bad Content-Length");
            return;
        }
        if (m_bodyLength > kMaxBody) {
            fail(413, "body too large");
            return;
        }
        if (request.header("Connection").compare("close", Qt::CaseInsensitive) == 0) {
            m_closeAfterAnswer = true;
        }
        m_request = std::move(request);
        m_haveHead = true;
    }
    const qint64 missing = m_bodyLength - m_request.body.size();
    if (missing > 0) {
        m_request.body += m_socket->read(missing);
        if (m_request.body.size() < m_bodyLength) {
            return;
        }
    }
    m_busy = true;
    auto responder = std::make_shared<HttpResponder>(this);
    if (m_closeAfterAnswer) {
        responder->closeAfterSending();
    }
    const HttpRequest request = m_request;
    if (m_server->m_onRequest) {
        m_server->m_onRequest(request, responder);
    } else {
        responder->send(404, "{}");
    }
}

} // namespace tarvel::standin
