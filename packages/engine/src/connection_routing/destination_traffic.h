#pragma once

#include "base/timestamp.h"
#include "connection_routing/connection_routing.h"
#include "vpn_engine/connection_info.h"

#include <QList>
#include <QString>
#include <cstdint>
#include <optional>

namespace tarvel {

/// One row of the connections view: the open connections to one destination through one exit.
struct DestinationTraffic {
    /// The host name, or the address when there is none, trimmed.
    QString destination;
    /// None when the core reported no chain.
    std::optional<ConnectionRouting> routing;
    /// The exit node of a tunnelled row; empty otherwise.
    QString node;
    /// How many open connections the row stands for.
    std::int64_t connections = 0;
    std::int64_t upload = 0;
    std::int64_t download = 0;
    /// The newest start among the row's connections.
    Timestamp latestStart;
    /// The matched rule's payload when every connection of the row shares it, else empty.
    QString rulePayload;

    bool operator==(const DestinationTraffic&) const = default;
};

/// Groups connections by destination and first chain entry, newest row first. Connections
/// without a destination are left out.
[[nodiscard]] QList<DestinationTraffic> groupConnections(const QList<ConnectionInfo>& connections);

} // namespace tarvel
