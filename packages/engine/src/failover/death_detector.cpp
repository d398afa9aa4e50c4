#include "failover/death_detector.h"

#include <utility>

namespace tarvel {

namespace {
// Below this download rate (bytes per second) a sample with demand counts as stalled.
constexpr std::int64_t stallRateBps = 1024;
} // namespace

DeathDetector::DeathDetector(FailoverPolicy policy) : m_policy(std::move(policy)) {}

bool DeathDetector::update(const ThroughputSample& sample, std::optional<bool> probeSucceeded) {
    Duration elapsed{0};
    if (m_lastSampleAt) {
        // A sample older than the last one adds no stall time.
        elapsed = std::max(Duration{0}, Duration{sample.time.micros() - m_lastSampleAt->micros()});
    }
    m_lastSampleAt = sample.time;
    if (sample.demand && sample.totalDownRate < stallRateBps) {
        m_stalled += elapsed;
    } else {
        m_stalled = Duration{0};
    }
    if (probeSucceeded) {
        m_failedProbes = *probeSucceeded ? 0 : m_failedProbes + 1;
    }
    return m_stalled >= m_policy.stallTimeout || m_failedProbes >= m_policy.failedProbeLimit;
}

void DeathDetector::reset() {
    m_stalled = Duration{0};
    m_failedProbes = 0;
    m_lastSampleAt.reset();
}

} // namespace tarvel
