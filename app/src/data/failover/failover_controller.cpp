/*
 * Turns periodic looks at the open connections into a health verdict and, when the exit fails,
 * into a switch of route. The timer starts a tick, which lets one cycle run at a time; the cycle
 * samples, judges, feeds the state machine and acts on its signal. The tier remembers how far
 * escalation has gone, so the alternate server is tried before the tunnel. While the tunnel is
 * engaged the cycle judges nothing, and its end is announced as a recovery. After each wait the
 * session is checked again before a failed or finished step is acted on.
 */
#include "data/failover/failover_controller.h"

#include "base/detached.h"

#include <utility>

namespace tarvel {

// The policy is copied, not moved, because the detectors below are built from it as well.
FailoverController::FailoverController(FailoverPolicy policy, FetchConnections fetchConnections, ProbeNode probeNode,
                                       EscalationStep tryAlternate, EscalationStep engageEmergency,
                                       IsEmergencyEngaged isEmergencyEngaged, ReadExitAnswers readExitAnswers,
                                       PublishHealth publishHealth, std::shared_ptr<Clock> clock,
                                       StillServed stillServed)
    : m_policy(policy),
      m_fetchConnections(std::move(fetchConnections)),
      m_probeNode(std::move(probeNode)),
      m_tryAlternate(std::move(tryAlternate)),
      m_engageEmergency(std::move(engageEmergency)),
      m_isEmergencyEngaged(std::move(isEmergencyEngaged)),
      m_readExitAnswers(std::move(readExitAnswers)),
      m_publishHealth(std::move(publishHealth)),
      m_clock(std::move(clock)),
      m_stillServed(std::move(stillServed)),
      m_sampler(policy),
      m_death(policy),
      m_throttle(policy),
      m_machine(policy) {}

FailoverController::~FailoverController() = default;

void FailoverController::start() {
    if (m_timer) {
        return;
    }
    const std::weak_ptr<FailoverController> weak = weak_from_this();
    // The timer holds only a weak pointer, so it does not keep the controller alive; each detached
    // tick holds a strong one until it ends.
    m_timer = m_clock->periodic(m_policy.tickInterval, [weak] {
        if (auto self = weak.lock()) {
            runDetached([self] { return self->tick(); }, QStringLiteral("failover cycle"));
        }
    });
}

void FailoverController::stop() {
    m_timer.reset();
    // A cycle that is waiting is not cancelled here; it finds out at its next check whether its
    // session is still served.
    reset();
}

QCoro::Task<void> FailoverController::tick() {
    // A tick that falls while a cycle is waiting is dropped, not queued, so slow probes cannot
    // pile up.
    if (m_busy) {
        co_return;
    }
    // The cycle may outlast the provider that held this controller.
    const auto self = shared_from_this();
    m_busy = true;
    try {
        auto running = cycle();
        co_await running;
    } catch (...) {
        m_busy = false;
        throw;
    }
    m_busy = false;
}

QCoro::Task<void> FailoverController::cycle() {
    if (m_isEmergencyEngaged()) {
        if (!m_emergencyActive) {
            m_emergencyActive = true;
            m_tier = FailoverTier::emergency;
        }
        // The tunnel carries the traffic: nothing here is judged until it is gone.
        m_sampler.reset();
        m_death.reset();
        co_return;
    }
    // The tunnel was up in an earlier cycle and is gone now. State starts afresh, and this same
    // cycle goes on to sample the normal route.
    if (m_emergencyActive) {
        m_emergencyActive = false;
        reset();
        publish(FailoverPhase::healthy, FailoverTier::activeNode, FailoverReason::recovered);
    }

    auto fetching = m_fetchConnections();
    const std::optional<ConnectionsSnapshot> snapshot = co_await fetching;
    if (!stillServed()) {
        co_return;
    }
    // Missing data is no evidence of a bad route: any suspicion is dropped, and the last published
    // verdict stands.
    if (!snapshot) {
        if (m_machine.phase() != FailoverPhase::healthy) {
            reset();
        }
        co_return;
    }
    const std::optional<ThroughputSample> sample = m_sampler.sample(*snapshot, m_clock->now());
    // Without a sample the state machine is not ticked, so its phase stays as it was.
    if (!sample) {
        co_return;
    }
    const QString node = sample->busiestNode();

    std::optional<bool> probe;
    // The delay test runs only under suspicion; in other phases the death detector gets no probe
    // answer.
    if (m_machine.phase() == FailoverPhase::suspect) {
        auto probing = m_probeNode(node);
        probe = co_await probing;
        if (!stillServed()) {
            co_return;
        }
    }
    // An unknown answer does not count as failing; only a definite false does.
    const bool failing = m_readExitAnswers() == std::optional<bool>(false);
    const bool dead = m_death.update(*sample, probe);
    const ThrottleVerdict verdict = m_throttle.evaluate(*sample);
    const bool bad = dead || failing || verdict.throttled;
    // A failed exit outranks a dead one, and both outrank throttling. The choice matters in
    // escalate, where only the throttled reason can stop at a slow link.
    const FailoverReason reason = failing          ? FailoverReason::latencyFail
                                  : dead           ? FailoverReason::deadNoData
                                  : verdict.throttled ? FailoverReason::throttled
                                                   : FailoverReason::ok;

    // The clock is read again because the delay test may have taken a while since the sample.
    switch (m_machine.tick(bad, m_clock->now())) {
    case FailoverSignal::recover:
        m_tier = FailoverTier::activeNode;
        publish(FailoverPhase::healthy, FailoverTier::activeNode, FailoverReason::recovered, node);
        break;
    case FailoverSignal::escalate: {
        auto escalating = escalate(reason, verdict, node);
        co_await escalating;
        break;
    }
    case FailoverSignal::enterSuspect:
        publish(FailoverPhase::suspect, m_tier, reason, node);
        break;
    case FailoverSignal::none:
        switch (m_machine.phase()) {
        case FailoverPhase::healthy:
            publish(FailoverPhase::healthy, m_tier, FailoverReason::ok, node);
            break;
        case FailoverPhase::suspect:
            publish(FailoverPhase::suspect, m_tier, reason, node);
            break;
        // The verdict published by the escalation stands until the machine signals a change.
        case FailoverPhase::degraded:
        case FailoverPhase::engaged:
            break;
        }
        break;
    }
}

QCoro::Task<void> FailoverController::escalate(FailoverReason reason, ThrottleVerdict verdict, QString node) {
    // Only the first tier tries another server. A failure on the alternate goes straight on to the
    // tunnel.
    if (m_tier == FailoverTier::activeNode) {
        auto switching = m_tryAlternate();
        const bool switched = co_await switching;
        if (!stillServed()) {
            // The user stopped or the session ended meanwhile: nothing more is tried for it.
            co_return;
        }
        if (switched) {
            m_tier = FailoverTier::alternateNode;
            // Samples of the old node must not count against the new one. The tier is kept, which
            // is why reset() is not used here.
            m_sampler.reset();
            m_death.reset();
            m_machine.reset();
            publish(FailoverPhase::engaged, FailoverTier::alternateNode, reason, node);
            co_return;
        }
    }
    if (reason == FailoverReason::throttled) {
        const double peak = m_sampler.bestEverPeak();
        // A peak that is no number is not above the limit either.
        const bool peakAbove = peak > static_cast<double>(m_policy.bottleneckBps);
        // With a limit of 100, a rate of 120 or a best peak of 80 stops here, while a rate of 40
        // with a peak of 500 goes on to the tunnel.
        if (verdict.rate >= m_policy.bottleneckBps || !peakAbove) {
            // The link itself is slow: no tunnel would help.
            publish(FailoverPhase::degraded, m_tier, FailoverReason::linkBottleneck, node);
            co_return;
        }
    }
    auto engaging = m_engageEmergency();
    const bool engaged = co_await engaging;
    // A tunnel that came up replaced the session on a ticket of its own; a refusal is told only
    // while the session it was for still runs.
    if (!engaged && !stillServed()) {
        co_return;
    }
    if (engaged) {
        m_tier = FailoverTier::emergency;
        // Lets the next cycle that finds the tunnel gone treat it as a recovery, even if no cycle
        // ran while it was up.
        m_emergencyActive = true;
        m_machine.reset();
        publish(FailoverPhase::engaged, FailoverTier::emergency, reason, node);
    } else {
        publish(FailoverPhase::degraded, m_tier, reason, node);
    }
}

void FailoverController::publish(FailoverPhase phase, FailoverTier tier, FailoverReason reason, const QString& node) {
    const ChannelHealth health{phase, tier, reason, node};
    // Cycles publish freely; a verdict equal to the last one, or at first to a default
    // ChannelHealth, is not passed on.
    if (health == m_lastHealth) {
        return;
    }
    m_lastHealth = health;
    m_publishHealth(health);
}

void FailoverController::reset() {
    m_sampler.reset();
    m_death.reset();
    m_machine.reset();
    m_tier = FailoverTier::activeNode;
}

} // namespace tarvel
