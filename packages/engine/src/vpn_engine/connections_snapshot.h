#pragma once

#include "vpn_engine/connection_info.h"

#include <QList>

namespace tarvel {

/// The core's open connections at one moment, in the core's order.
struct ConnectionsSnapshot {
    QList<ConnectionInfo> connections;

    bool operator==(const ConnectionsSnapshot&) const = default;
};

} // namespace tarvel
