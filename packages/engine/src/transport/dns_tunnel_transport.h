#pragma once

#include "base/stream.h"
#include "transport/dns_tunnel_config.h"

#include <QString>
#include <qcoro/qcorotask.h>

namespace tarvel {

/// The loopback listener of a running tunnel.
struct DnsTunnelEndpoint {
    QString host;
    int port = 0;

    /// host ":" port
    [[nodiscard]] QString toString() const { return host + QLatin1Char(':') + QString::number(port); }

    bool operator==(const DnsTunnelEndpoint&) const = default;
};

enum class DnsTunnelStatus { stopped, starting, running, failed };

/// "DnsTunnelStatus." followed by the value's name.
[[nodiscard]] QString toString(DnsTunnelStatus status);

/// Carries traffic through a DNS tunnel behind a local port.
class DnsTunnelTransport {
public:
    virtual ~DnsTunnelTransport() = default;

    /// Brings the tunnel up and gives its endpoint; throws DnsTunnelException.
    virtual QCoro::Task<DnsTunnelEndpoint> start(DnsTunnelConfig config) = 0;
    /// Ends the tunnel; never fails.
    virtual QCoro::Task<void> stop() = 0;
    /// Stops and closes the status stream; never fails.
    virtual QCoro::Task<void> dispose() = 0;

    [[nodiscard]] virtual DnsTunnelStatus status() const = 0;
    /// Each status change; listeners hear only changes after they joined.
    [[nodiscard]] virtual Stream<DnsTunnelStatus> statusChanges() const = 0;
};

} // namespace tarvel
