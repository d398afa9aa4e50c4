#pragma once

#include "base/clock.h"
#include "base/timestamp.h"
#include "failover/failover_phase.h"
#include "failover/failover_policy.h"
#include "failover/failover_signal.h"

#include <optional>

namespace tarvel {

/// The failover's phases with confirmation counters and an exponential back-off between
/// escalations.
class FailoverStateMachine {
  public:
    explicit FailoverStateMachine(FailoverPolicy policy = FailoverPolicy::balanced());

    /// One tick at `time`; `bad` tells whether the channel looked bad on it.
    FailoverSignal tick(bool bad, Timestamp time);
    /// Back to the start state.
    void reset();

    [[nodiscard]] FailoverPhase phase() const { return m_phase; }
    [[nodiscard]] int suspectTicks() const { return m_suspectTicks; }
    [[nodiscard]] int recoverTicks() const { return m_recoverTicks; }
    [[nodiscard]] int escalations() const { return m_escalations; }
    [[nodiscard]] std::optional<Timestamp> lastEscalationAt() const { return m_lastEscalationAt; }
    [[nodiscard]] std::optional<Timestamp> healthySince() const { return m_healthySince; }
    /// The wait after the last escalation before the next: backoffBase x 2^escalations, at most backoffCap.
    [[nodiscard]] Duration backoff() const;

  private:
    FailoverPolicy m_policy;
    FailoverPhase m_phase = FailoverPhase::healthy;
    int m_suspectTicks = 0;
    int m_recoverTicks = 0;
    int m_escalations = 0;
    std::optional<Timestamp> m_lastEscalationAt;
    std::optional<Timestamp> m_healthySince;
};

} // namespace tarvel
