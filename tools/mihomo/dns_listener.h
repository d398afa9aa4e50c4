#pragma once

#include "core_config.h"

#include <QHostAddress>
#include <QObject>
#include <QUdpSocket>

#include <cstdint>
#include <map>
#include <string>

namespace tarvel::standin {

class CoreRuntime;

/// The core's DNS listener: in fake-IP mode every A query is answered with an address of the
/// fake-IP range (the same one for the same name); filtered names, other query types and other
/// modes get an empty answer. Nothing is ever forwarded upstream.
class DnsListener : public QObject {
    Q_OBJECT
public:
    DnsListener(CoreRuntime* runtime, QObject* parent = nullptr);

    /// (Re)binds to `address`:`port` unless already bound there; answers whether it listens.
    bool listen(const QHostAddress& address, quint16 port);
    void close();
    [[nodiscard]] bool listening() const { return m_socket.state() == QAbstractSocket::BoundState; }
    [[nodiscard]] quint16 port() const { return m_socket.localPort(); }
    [[nodiscard]] QHostAddress address() const { return m_socket.localAddress(); }
    /// Forgets the names handed out (a new fake-IP range came with a configuration).
    void resetPool() { m_pool.clear(); m_next = 0; }

    /// The reply to one query packet, empty when it is not a query worth answering.
    QByteArray answer(const QByteArray& query);

private:
    void onReadyRead();
    [[nodiscard]] bool filtered(const std::string& name) const;
    std::uint32_t fakeIpFor(const std::string& name);

    CoreRuntime* m_runtime;
    QUdpSocket m_socket;
    QHostAddress m_boundAddress;
    quint16 m_requestedPort = 0;
    std::map<std::string, std::uint32_t> m_pool;
    std::uint32_t m_next = 0;
};

} // namespace tarvel::standin
