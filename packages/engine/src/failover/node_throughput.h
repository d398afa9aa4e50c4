#pragma once

#include <QSet>
#include <QString>
#include <cstdint>

namespace tarvel {

/// One node's part of a throughput sample.
struct NodeThroughput {
    /// Download rate in bytes per second.
    std::int64_t downRate = 0;
    /// Open connections on the node now.
    std::int64_t connections = 0;
    /// The distinct destinations (host, or address without a host) of those connections.
    QSet<QString> destinations;
    /// The node's decayed peak download rate after this sample.
    double peak = 0.0;

    bool operator==(const NodeThroughput&) const = default;
};

} // namespace tarvel
