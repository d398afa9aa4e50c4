#pragma once

#include "base/clock.h"

#include <chrono>
#include <cstdint>

namespace tarvel {

/// The thresholds of automatic failover. The defaults are the `balanced` preset.
struct FailoverPolicy {
    /// Period of the failover controller's tick.
    Duration tickInterval = std::chrono::seconds(5);
    /// Consecutive bad ticks in suspect that escalate; consecutive good ticks in degraded that recover.
    int confirmTicks = 3;
    /// Upload rate (bytes per second, over connections present in both snapshots) that counts as demand.
    std::int64_t demandUploadBps = 768;
    /// Number of new connections in a sample that counts as demand.
    std::int64_t demandNewConnections = 1;
    /// Accumulated time with demand and almost no download after which the exit is dead.
    Duration stallTimeout = std::chrono::seconds(8);
    /// Consecutive failed probes after which the exit is dead.
    int failedProbeLimit = 3;
    /// Each sample multiplies a node's peak by 1 - 0.2 x peakDecay before comparing it with the new rate.
    double peakDecay = 0.25;
    /// Throttled: a rate below this fraction of the node's peak ...
    double throttleRatio = 0.25;
    /// ... and below this rate (bytes per second) ...
    std::int64_t throttleFloorBps = 49152;
    /// ... with at least this many distinct destinations on the node.
    int throttleMinDestinations = 2;
    /// A throttled exit at or above this rate, or whose best-ever peak is not above it, is a slow link.
    std::int64_t bottleneckBps = 40960;
    /// Base of the back-off between escalations.
    Duration backoffBase = std::chrono::seconds(20);
    /// Upper bound of the back-off; also the healthy time after which past escalations are forgotten.
    Duration backoffCap = std::chrono::seconds(360);

    /// The preset the failover controller uses.
    [[nodiscard]] static FailoverPolicy balanced() { return FailoverPolicy{}; }

    bool operator==(const FailoverPolicy&) const = default;
};

} // namespace tarvel
