#include "failover/failover_state_machine.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace tarvel {

namespace {
Duration between(Timestamp from, Timestamp to) {
    return Duration{to.micros() - from.micros()};
}
} // namespace

FailoverStateMachine::FailoverStateMachine(FailoverPolicy policy) : m_policy(std::move(policy)) {}

Duration FailoverStateMachine::backoff() const {
    using std::chrono::milliseconds;
    const int n = std::clamp(m_escalations, 0, 20);
    const auto baseMillis = std::chrono::duration_cast<milliseconds>(m_policy.backoffBase).count();
    const auto capMillis = std::chrono::duration_cast<milliseconds>(m_policy.backoffCap).count();
    return milliseconds{std::min(capMillis, baseMillis * (std::int64_t{1} << n))};
}

FailoverSignal FailoverStateMachine::tick(bool bad, Timestamp time) {
    if (m_phase != FailoverPhase::healthy || bad) {
        m_healthySince.reset();
    } else {
        if (!m_healthySince) {
            m_healthySince = time;
        }
        if (m_escalations > 0 && between(*m_healthySince, time) >= m_policy.backoffCap) {
            m_escalations = 0;
        }
    }

    switch (m_phase) {
    case FailoverPhase::healthy:
        if (bad) {
            m_phase = FailoverPhase::suspect;
            m_suspectTicks = 1;
            return FailoverSignal::enterSuspect;
        }
        return FailoverSignal::none;
    case FailoverPhase::suspect:
        if (!bad) {
            m_phase = FailoverPhase::healthy;
            m_suspectTicks = 0;
            return FailoverSignal::none;
        }
        ++m_suspectTicks;
        if (m_suspectTicks < m_policy.confirmTicks) {
            return FailoverSignal::none;
        }
        // Still inside the back-off: stay suspect, so every further bad tick asks again.
        if (m_lastEscalationAt && between(*m_lastEscalationAt, time) < backoff()) {
            return FailoverSignal::none;
        }
        m_phase = FailoverPhase::degraded;
        m_recoverTicks = 0;
        m_lastEscalationAt = time;
        ++m_escalations;
        return FailoverSignal::escalate;
    case FailoverPhase::degraded:
        if (bad) {
            m_recoverTicks = 0;
            return FailoverSignal::none;
        }
        ++m_recoverTicks;
        if (m_recoverTicks < m_policy.confirmTicks) {
            return FailoverSignal::none;
        }
        m_phase = FailoverPhase::healthy;
        m_recoverTicks = 0;
        return FailoverSignal::recover;
    case FailoverPhase::engaged:
        m_phase = FailoverPhase::degraded;
        return FailoverSignal::none;
    }
    return FailoverSignal::none;
}

void FailoverStateMachine::reset() {
    m_phase = FailoverPhase::healthy;
    m_suspectTicks = 0;
    m_recoverTicks = 0;
    m_escalations = 0;
    m_lastEscalationAt.reset();
    m_healthySince.reset();
}

} // namespace tarvel
