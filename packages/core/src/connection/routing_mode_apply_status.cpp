#include "connection/routing_mode_apply_status.h"

namespace tarvel {

QString routingModeApplyStatusName(RoutingModeApplyStatus status) {
    switch (status) {
    case RoutingModeApplyStatus::idle:
        return QStringLiteral("idle");
    case RoutingModeApplyStatus::applying:
        return QStringLiteral("applying");
    case RoutingModeApplyStatus::failed:
        return QStringLiteral("failed");
    case RoutingModeApplyStatus::unconfirmed:
        return QStringLiteral("unconfirmed");
    }
    return {};
}

QString toString(RoutingModeApplyStatus status) {
    return QStringLiteral("RoutingModeApplyStatus.") + routingModeApplyStatusName(status);
}

} // namespace tarvel
