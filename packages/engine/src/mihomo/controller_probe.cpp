#include "mihomo/controller_probe.h"

#include <QTcpSocket>
#include <qcoro/qcorosignal.h>

#include <memory>

namespace tarvel {

QCoro::Task<bool> controllerListening(QString host, int port, std::chrono::milliseconds wait) {
    if (port <= 0 || port > 65535) {
        co_return false;
    }
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(host, static_cast<quint16>(port));
    // Until taken or refused, whichever comes first: a refusal must not wait out `wait`.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (socket->state() != QAbstractSocket::ConnectedState && socket->state() != QAbstractSocket::UnconnectedState) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= std::chrono::milliseconds::zero()) {
            break;
        }
        auto changing = qCoro(socket.get(), &QAbstractSocket::stateChanged, left);
        const auto changed = co_await changing;
        if (!changed) {
            break;
        }
    }
    const bool connected = socket->state() == QAbstractSocket::ConnectedState;
    socket->abort();
    co_return connected;
}

} // namespace tarvel
