#pragma once

#include "base/clock.h"
#include "base/timestamp.h"
#include "failover/failover_policy.h"
#include "failover/throughput_sample.h"

#include <optional>

namespace tarvel {

/// Tells when the exit has died: demand with almost no download for long enough, or too many
/// failed probes in a row.
class DeathDetector {
  public:
    explicit DeathDetector(FailoverPolicy policy = FailoverPolicy::balanced());

    /// Takes one sample and, when one was taken, a probe result; answers whether the exit is dead.
    bool update(const ThroughputSample& sample, std::optional<bool> probeSucceeded);
    /// Clears the stall time, the failed probes and the last sample time.
    void reset();

    [[nodiscard]] Duration stalled() const { return m_stalled; }
    [[nodiscard]] int failedProbes() const { return m_failedProbes; }
    [[nodiscard]] std::optional<Timestamp> lastSampleAt() const { return m_lastSampleAt; }

  private:
    FailoverPolicy m_policy;
    Duration m_stalled{0};
    int m_failedProbes = 0;
    std::optional<Timestamp> m_lastSampleAt;
};

} // namespace tarvel
