#pragma once

#include "base/shared_map.h"
#include "vpn_engine/proxy_group.h"
#include "vpn_engine/proxy_node.h"

#include <QList>
#include <QString>

namespace tarvel {

/// The core's groups and nodes.
struct ProxyTopology {
    /// The groups that "GLOBAL" lists first, in its order, then the rest in the core's order.
    QList<ProxyGroup> groups;
    /// Every proxy and group of the core, with the proxies that only its providers list. Shared
    /// between copies: a large subscription's topology is copied on the event loop by whoever
    /// keeps it (the servers page, the tray, the session's exit).
    SharedMap<QString, ProxyNode> nodes;

    /// True when there is no group (whatever the nodes).
    [[nodiscard]] bool isEmpty() const { return groups.isEmpty(); }

    bool operator==(const ProxyTopology&) const = default;
};

} // namespace tarvel
