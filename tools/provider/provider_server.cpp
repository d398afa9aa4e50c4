#include "provider_server.h"

#include "samples.h"

#include <QDateTime>
#include <QTcpSocket>
#include <QTextStream>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace tarvel::provider {

namespace {

// A request head larger than this is not a subscription client's.
constexpr qsizetype kHeadLimit = 64 * 1024;

QByteArray reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    default:
        return "Status";
    }
}

void respond(QTcpSocket* socket, const Answer& answer, bool headOnly) {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + reason(answer.status) + "\r\n";
    for (const auto& [name, value] : answer.headers) {
        out += name + ": " + value + "\r\n";
    }
    out += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\nConnection: close\r\n\r\n";
    if (!headOnly && answer.bytesPerSecond > 0 && !answer.body.isEmpty()) {
        // A slow provider: the head at once, then the body a little at a time, until the client goes.
        socket->write(out);
        auto* timer = new QTimer(socket);
        auto sent = std::make_shared<qsizetype>(0);
        QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, sent, body = answer.body,
                                                         step = answer.bytesPerSecond] {
            socket->write(body.mid(*sent, step));
            *sent += step;
            if (*sent >= body.size()) {
                timer->stop();
                socket->disconnectFromHost();
            }
        });
        timer->start(1000);
        return;
    }
    if (!headOnly) {
        out += answer.body;
    }
    socket->write(out);
    socket->disconnectFromHost();
}

} // namespace

ProviderServer::ProviderServer(QObject* parent) : QObject(parent) {
    connect(&m_server, &QTcpServer::newConnection, this, &ProviderServer::onConnection);
}

bool ProviderServer::listen(quint16 port) {
    return m_server.listen(QHostAddress::LocalHost, port);
}

QString ProviderServer::base() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

void ProviderServer::onConnection() {
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        auto* head = new QByteArray;
        connect(socket, &QObject::destroyed, socket, [head] { delete head; });
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, head] {
            if (head->contains("\r\n\r\n")) {
                return;
            }
            head->append(socket->readAll());
            const qsizetype end = head->indexOf("\r\n\r\n");
            if (end < 0) {
                if (head->size() > kHeadLimit) {
                    respond(socket, Answer{400, {}, {}}, false);
                }
                return;
            }
            const QList<QByteArray> request = head->left(head->indexOf("\r\n")).split(' ');
            if (request.size() != 3) {
                respond(socket, Answer{400, {}, {}}, false);
                return;
            }
            const QByteArray& method = request[0];
            if (method != "GET" && method != "HEAD") {
                respond(socket, Answer{405, {{"Allow", "GET, HEAD"}}, {}}, false);
                return;
            }
            const QString path = QUrl(QString::fromLatin1(request[1])).path();
            QTextStream(stderr) << method << ' ' << path << '\n';
            respond(socket, answerFor(path, base(), QDateTime::currentDateTimeUtc()), method == "HEAD");
        });
    }
}

} // namespace tarvel::provider
