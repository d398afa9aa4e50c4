#include "vpn_engine/routing_mode.h"

namespace tarvel {

QString routingModeName(RoutingMode mode) {
    switch (mode) {
    case RoutingMode::rule:
        return QStringLiteral("rule");
    case RoutingMode::global:
        return QStringLiteral("global");
    case RoutingMode::direct:
        return QStringLiteral("direct");
    }
    return {};
}

QString toString(RoutingMode mode) {
    return QStringLiteral("RoutingMode.") + routingModeName(mode);
}

std::optional<RoutingMode> routingModeFromName(const QString& name) {
    for (auto mode : {RoutingMode::rule, RoutingMode::global, RoutingMode::direct}) {
        if (routingModeName(mode) == name) {
            return mode;
        }
    }
    return std::nullopt;
}

} // namespace tarvel
