#pragma once

#include "base/timestamp.h"
#include "failover/node_throughput.h"

#include <QString>
#include <cstdint>
#include <utility>
#include <vector>

namespace tarvel {

/// What two successive connection snapshots tell about throughput.
struct ThroughputSample {
    Timestamp time;
    /// Node name to its throughput, in order of first appearance (connections without a chain
    /// count under the empty name).
    std::vector<std::pair<QString, NodeThroughput>> nodes;
    /// Download bytes per second over all connections present in both snapshots.
    std::int64_t totalDownRate = 0;
    /// The user is trying to move traffic.
    bool demand = false;

    /// The node with the most connections, the first of them on a tie; empty without nodes.
    [[nodiscard]] QString busiestNode() const;
    /// The entry of that node, or nullptr.
    [[nodiscard]] const NodeThroughput* node(const QString& name) const;

    bool operator==(const ThroughputSample&) const = default;
};

} // namespace tarvel
