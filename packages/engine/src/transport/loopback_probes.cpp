#include "transport/loopback_probes.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <qcoro/qcorotimer.h>

#include <memory>
#include <stdexcept>

namespace tarvel {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

namespace {

QCoro::Task<void> pause(std::chrono::milliseconds duration) {
    auto sleep = QCoro::sleepFor(duration);
    co_await sleep;
}

/// Connects and waits until the socket is connected, has failed, or `timeout` passed.
QCoro::Task<bool> connectWithin(QTcpSocket* socket, QString host, int port, std::chrono::milliseconds timeout) {
    const auto deadline = SteadyClock::now() + timeout;
    socket->connectToHost(host, static_cast<quint16>(port));
    while (socket->state() != QAbstractSocket::ConnectedState) {
        if (socket->state() == QAbstractSocket::UnconnectedState || SteadyClock::now() >= deadline) {
            co_return false;
        }
        co_await pause(10ms);
    }
    co_return true;
}

} // namespace

int pickFreeLoopbackPort() {
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0)) {
        throw std::runtime_error("no free loopback port: " + server.errorString().toStdString());
    }
    const int port = server.serverPort();
    server.close();
    return port;
}

QCoro::Task<bool> waitForLocalPort(QString host, int port, std::chrono::milliseconds timeout) {
    try {
        const auto deadline = SteadyClock::now() + timeout;
        while (SteadyClock::now() < deadline) {
            auto socket = std::make_unique<QTcpSocket>();
            auto connect = connectWithin(socket.get(), host, port, 500ms);
            const bool connected = co_await connect;
            socket->abort();
            if (connected) {
                co_return true;
            }
            co_await pause(150ms);
        }
    } catch (...) {
    }
    co_return false;
}

QCoro::Task<bool> probeSocks5Liveness(QString host, int port, std::chrono::milliseconds timeout) {
    auto socket = std::make_unique<QTcpSocket>();
    bool granted = false;
    try {
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket.get(), &QTcpSocket::readyRead, socket.get(),
                         [raw = socket.get(), buffer] { buffer->append(raw->readAll()); });
        auto connect = connectWithin(socket.get(), host, port, timeout);
        const bool connected = co_await connect;
        if (connected) {
            const auto deadline = SteadyClock::now() + timeout;
            // Waits until two reply bytes arrived; false when the deadline passes first.
            auto twoBytes = [](std::shared_ptr<QByteArray> buf, SteadyClock::time_point until) -> QCoro::Task<bool> {
                while (buf->size() < 2) {
                    if (SteadyClock::now() >= until) {
                        co_return false;
                    }
                    co_await pause(20ms);
                }
                co_return true;
            };
            socket->write(QByteArray("\x05\x01\x00", 3));
            auto greeting = twoBytes(buffer, deadline);
            const bool greeted = co_await greeting;
            if (greeted && buffer->at(0) == 0x05 && buffer->at(1) == 0x00) {
                buffer->remove(0, 2);
                QByteArray request("\x05\x01\x00\x01", 4);
                const quint32 target = QHostAddress(QString::fromLatin1(kSocks5ProbeTarget)).toIPv4Address();
                request.append(static_cast<char>((target >> 24) & 0xFF));
                request.append(static_cast<char>((target >> 16) & 0xFF));
                request.append(static_cast<char>((target >> 8) & 0xFF));
                request.append(static_cast<char>(target & 0xFF));
                request.append(QByteArray("\x00\x35", 2));
                socket->write(request);
                auto reply = twoBytes(buffer, deadline);
                const bool answered = co_await reply;
                granted = answered && buffer->at(0) == 0x05 && buffer->at(1) == 0x00;
            }
        }
    } catch (...) {
        granted = false;
    }
    socket->disconnect();
    socket->abort();
    co_return granted;
}

} // namespace tarvel
