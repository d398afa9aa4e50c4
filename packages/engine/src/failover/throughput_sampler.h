#pragma once

#include "base/timestamp.h"
#include "failover/failover_policy.h"
#include "failover/throughput_sample.h"
#include "vpn_engine/connections_snapshot.h"

#include <QString>
#include <map>
#include <optional>

namespace tarvel {

/// Turns successive connection snapshots into per-node rates, demand and a slowly decaying peak
/// per node.
class ThroughputSampler {
  public:
    explicit ThroughputSampler(FailoverPolicy policy = FailoverPolicy::balanced());

    /// The sample of `snapshot` taken at `time` against the previous one; none for the first
    /// snapshot and when no time has passed. The snapshot is remembered in every case.
    std::optional<ThroughputSample> sample(const ConnectionsSnapshot& snapshot, Timestamp time);
    /// Forgets the previous snapshot, its time and all peaks.
    void reset();

    /// The highest remembered peak; 0 without any.
    [[nodiscard]] double bestEverPeak() const;
    [[nodiscard]] const FailoverPolicy& policy() const { return m_policy; }
    [[nodiscard]] const std::map<QString, double>& peaks() const { return m_peaks; }

  private:
    FailoverPolicy m_policy;
    std::optional<ConnectionsSnapshot> m_previous;
    std::optional<Timestamp> m_previousAt;
    std::map<QString, double> m_peaks;
};

} // namespace tarvel
