#include "mihomo/controller_probe.h"

#include <QTcpSocket>
#include <qcoro/qcoroabstractsocket.h>

#include <memory>

namespace tarvel {

QCoro::Task<bool> controllerListening(QString host, int port, std::chrono::milliseconds wait) {
    if (port <= 0 || port > 65535) {
        co_return false;
    }
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(host, static_cast<quint16>(port));
    auto connecting = qCoro(*socket).waitForConnected(wait);
    const bool connected = co_await connecting;
    socket->abort();
    co_return connected;
}

} // namespace tarvel
