#include "core_test_support/subscription_http_responder.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace tarvel::test {

struct SubscriptionHttpResponder::State {
    Handler handler;
    QTcpServer server;
    QList<QByteArray> requests;
};

namespace {

void trickle(QPointer<QTcpSocket> socket, QByteArray rest, qsizetype size, std::chrono::milliseconds every) {
    if (!socket) {
        return;
    }
    if (rest.isEmpty()) {
        return;
    }
    socket->write(rest.left(size));
    QTimer::singleShot(every, socket, [socket, rest = rest.mid(size), size, every] { trickle(socket, rest, size, every); });
}

void respond(QPointer<QTcpSocket> socket, const SubscriptionHttpResponder::Answer& answer) {
    if (!socket) {
        return;
    }
    socket->write(answer.head);
    if (answer.trickleSize > 0) {
        trickle(socket, answer.body, answer.trickleSize, answer.trickleEvery);
        return;
    }
    socket->write(answer.body);
    if (!answer.stall) {
        socket->disconnectFromHost();
    }
}

} // namespace

SubscriptionHttpResponder::SubscriptionHttpResponder(Handler handler) : m_state(std::make_shared<State>()) {
    m_state->handler = std::move(handler);
    m_state->server.listen(QHostAddress::LocalHost, 0);
    auto* state = m_state.get();
    QObject::connect(&m_state->server, &QTcpServer::newConnection, &m_state->server, [state] {
        while (QTcpSocket* raw = state->server.nextPendingConnection()) {
            QPointer<QTcpSocket> socket = raw;
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(raw, &QTcpSocket::disconnected, raw, &QObject::deleteLater);
            QObject::connect(raw, &QTcpSocket::readyRead, raw, [state, socket, buffer] {
                if (!socket || buffer->contains("\r\n\r\n")) {
                    return;
                }
                *buffer += socket->readAll();
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                if (end < 0) {
                    return;
                }
                const QByteArray head = buffer->left(end + 4);
                state->requests.append(head);
                const Answer answer = state->handler(head);
                if (answer.delay.count() > 0) {
                    QTimer::singleShot(answer.delay, socket, [socket, answer] { respond(socket, answer); });
                } else {
                    respond(socket, answer);
                }
            });
        }
    });
}

SubscriptionHttpResponder::~SubscriptionHttpResponder() = default;

QString SubscriptionHttpResponder::url(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path);
}

quint16 SubscriptionHttpResponder::port() const {
    return m_state->server.serverPort();
}

const QList<QByteArray>& SubscriptionHttpResponder::requests() const {
    return m_state->requests;
}

SubscriptionHttpResponder::Answer SubscriptionHttpResponder::answer(int status, const QByteArray& body,
                                                                    const QList<QPair<QByteArray, QByteArray>>& headers) {
    Answer a;
    a.head = "HTTP/1.1 " + QByteArray::number(status) + " X\r\n";
    a.head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    a.head += "Connection: close\r\n";
    for (const auto& [name, value] : headers) {
        a.head += name + ": " + value + "\r\n";
    }
    a.head += "\r\n";
    a.body = body;
    return a;
}

} // namespace tarvel::test
