#include "failover/throttle_detector.h"

#include <utility>

namespace tarvel {

ThrottleDetector::ThrottleDetector(FailoverPolicy policy) : m_policy(std::move(policy)) {}

ThrottleVerdict ThrottleDetector::evaluate(const ThroughputSample& sample) const {
    if (!sample.demand) {
        return {};
    }
    const NodeThroughput* node = sample.node(sample.busiestNode());
    if (!node || node->destinations.size() < m_policy.throttleMinDestinations || !(node->peak > 0.0)) {
        return {};
    }
    const auto rate = static_cast<double>(node->downRate);
    const bool throttled = rate < m_policy.throttleRatio * node->peak && node->downRate < m_policy.throttleFloorBps;
    return ThrottleVerdict{throttled, node->downRate};
}

} // namespace tarvel
