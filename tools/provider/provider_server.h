#pragma once

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>

namespace tarvel::provider {

/// The provider's HTTP/1.1 server: one GET per connection, answered from the samples and closed.
/// Binds to loopback only.
class ProviderServer final : public QObject {
    Q_OBJECT
public:
    explicit ProviderServer(QObject* parent = nullptr);

    /// Listens on 127.0.0.1:`port` (0: a free port); false when it cannot.
    bool listen(quint16 port);
    [[nodiscard]] quint16 port() const { return m_server.serverPort(); }
    /// "http://127.0.0.1:<port>".
    [[nodiscard]] QString base() const;

private:
    void onConnection();

    QTcpServer m_server;
};

} // namespace tarvel::provider
