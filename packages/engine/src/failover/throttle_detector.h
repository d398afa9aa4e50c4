#pragma once

#include "failover/failover_policy.h"
#include "failover/throttle_verdict.h"
#include "failover/throughput_sample.h"

namespace tarvel {

/// Tells when the busiest node is being throttled: far below its own peak and below an absolute
/// floor while the user moves traffic to several destinations.
class ThrottleDetector {
  public:
    explicit ThrottleDetector(FailoverPolicy policy = FailoverPolicy::balanced());

    [[nodiscard]] ThrottleVerdict evaluate(const ThroughputSample& sample) const;
    [[nodiscard]] const FailoverPolicy& policy() const { return m_policy; }

  private:
    FailoverPolicy m_policy;
};

} // namespace tarvel
