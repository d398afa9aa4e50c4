#include "connection_routing/connection_routing.h"

namespace tarvel {

std::optional<ConnectionRouting> connectionRouting(const ConnectionInfo& connection) {
    const QString node = connection.node().trimmed().toLower();
    if (node.isEmpty()) {
        return std::nullopt;
    }
    if (node == QLatin1String("direct")) {
        return ConnectionRouting::direct;
    }
    if (node == QLatin1String("reject") || node.startsWith(QLatin1String("reject-"))) {
        return ConnectionRouting::blocked;
    }
    return ConnectionRouting::tunnelled;
}

} // namespace tarvel
