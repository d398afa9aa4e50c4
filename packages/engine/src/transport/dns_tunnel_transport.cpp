#include "transport/dns_tunnel_transport.h"

namespace tarvel {

QString toString(DnsTunnelStatus status) {
    switch (status) {
    case DnsTunnelStatus::stopped:
        return QStringLiteral("DnsTunnelStatus.stopped");
    case DnsTunnelStatus::starting:
        return QStringLiteral("DnsTunnelStatus.starting");
    case DnsTunnelStatus::running:
        return QStringLiteral("DnsTunnelStatus.running");
    case DnsTunnelStatus::failed:
        return QStringLiteral("DnsTunnelStatus.failed");
    }
    return QStringLiteral("DnsTunnelStatus.stopped");
}

} // namespace tarvel
