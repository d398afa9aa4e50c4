/*
 * Tests whether the normal proxy server accepts a TCP connect outside the tunnel. Configurations
 * that cannot be probed are answered first; then a socket is polled until it connects, fails or
 * runs out of time.
 */
#include "data/dns_fallback/normal_channel_probe.h"

#include "transport/dns_tunnel_clash_config.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <qcoro/qcorotimer.h>

#include <memory>

namespace tarvel {

QCoro::Task<bool> probeNormalChannelDirect(std::optional<DnsTunnelConfig> config, std::chrono::milliseconds timeout) {
    if (!config) {
        co_return false;
    }
    const std::optional<QString> server = directOutboundServer(*config);
    if (!server) {
        co_return false;
    }
    const auto port = config->outbound->find("port");
    if (port == config->outbound->end() || !port->is_number_integer()) {
        co_return false;
    }
    // Read as 64 bits so the range check sees the whole number: 65979 cast straight to quint16
    // would become 443.
    const auto number = port->get<std::int64_t>();
    if (number < 1 || number > 65535) {
        co_return false;
    }
    bool open = false;
    auto socket = std::make_unique<QTcpSocket>();
    try {
        // Polled rather than awaited on the socket: a refused connect has to answer at once too.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        socket->connectToHost(QHostAddress(*server), static_cast<quint16>(number));
        // connectToHost leaves UnconnectedState at once, so meeting it here means the attempt has
        // failed.
        while (socket->state() != QAbstractSocket::ConnectedState &&
               socket->state() != QAbstractSocket::UnconnectedState && std::chrono::steady_clock::now() < deadline) {
            auto pausing = QCoro::sleepFor(std::chrono::milliseconds(10));
            co_await pausing;
        }
        open = socket->state() == QAbstractSocket::ConnectedState;
    } catch (...) {
        open = false;
    }
    // Also drops an attempt that is still pending at the deadline.
    socket->abort();
    co_return open;
}

} // namespace tarvel
