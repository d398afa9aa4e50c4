#pragma once

#include "base/clock.h"
#include "failover/channel_health.h"
#include "failover/death_detector.h"
#include "failover/failover_policy.h"
#include "failover/failover_state_machine.h"
#include "failover/throttle_detector.h"
#include "failover/throughput_sampler.h"
#include "vpn_engine/connections_snapshot.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace tarvel {

/// Watches whether traffic really flows through the session's exit: every `tickInterval` it
/// samples the core's open connections, feeds the detectors and the state machine, escalates
/// (another server of the group first, then the emergency DNS tunnel) and publishes a
/// `ChannelHealth` verdict when it changes. One controller per connected session; hold it in a
/// shared_ptr: a running cycle keeps it alive after it was stopped and forgotten.
class FailoverController : public std::enable_shared_from_this<FailoverController> {
public:
    /// The core's open connections; none when there is no session or the call failed.
    using FetchConnections = std::function<QCoro::Task<std::optional<ConnectionsSnapshot>>()>;
    /// Whether a delay test of the node came back; never fails.
    using ProbeNode = std::function<QCoro::Task<bool>(QString)>;
    /// An escalation step; answers whether it took effect and never fails.
    using EscalationStep = std::function<QCoro::Task<bool>()>;
    using IsEmergencyEngaged = std::function<bool()>;
    /// Whether the session's exit answered its last probe; none while unknown.
    using ReadExitAnswers = std::function<std::optional<bool>()>;
    using PublishHealth = std::function<void(const ChannelHealth&)>;
    /// Whether the session this controller watches is still the one the user runs (no Disconnect,
    /// no Quit, not ended); asked after every wait. Absent: always.
    using StillServed = std::function<bool()>;

    FailoverController(FailoverPolicy policy, FetchConnections fetchConnections, ProbeNode probeNode,
                       EscalationStep tryAlternate, EscalationStep engageEmergency,
                       IsEmergencyEngaged isEmergencyEngaged, ReadExitAnswers readExitAnswers,
                       PublishHealth publishHealth, std::shared_ptr<Clock> clock, StillServed stillServed = {});
    ~FailoverController();
    FailoverController(const FailoverController&) = delete;
    FailoverController& operator=(const FailoverController&) = delete;

    /// Starts the periodic tick (the first one interval from now) unless it runs already. Each
    /// tick runs detached; its failure goes to the detached-task reporter.
    void start();
    /// Cancels the tick and resets the detectors; publishes nothing.
    void stop();
    /// Runs one cycle unless one is still running. A failure of the cycle propagates, with
    /// `busy` cleared.
    QCoro::Task<void> tick();

    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] bool emergencyActive() const { return m_emergencyActive; }
    [[nodiscard]] FailoverTier tier() const { return m_tier; }
    [[nodiscard]] const ChannelHealth& lastHealth() const { return m_lastHealth; }
    [[nodiscard]] bool running() const { return m_timer != nullptr; }

private:
    QCoro::Task<void> cycle();
    QCoro::Task<void> escalate(FailoverReason reason, ThrottleVerdict verdict, QString node);
    void publish(FailoverPhase phase, FailoverTier tier, FailoverReason reason, const QString& node = {});
    void reset();
    [[nodiscard]] bool stillServed() const { return !m_stillServed || m_stillServed(); }

    FailoverPolicy m_policy;
    FetchConnections m_fetchConnections;
    ProbeNode m_probeNode;
    EscalationStep m_tryAlternate;
    EscalationStep m_engageEmergency;
    IsEmergencyEngaged m_isEmergencyEngaged;
    ReadExitAnswers m_readExitAnswers;
    PublishHealth m_publishHealth;
    std::shared_ptr<Clock> m_clock;
    StillServed m_stillServed;

    ThroughputSampler m_sampler;
    DeathDetector m_death;
    ThrottleDetector m_throttle;
    FailoverStateMachine m_machine;
    std::unique_ptr<TimerHandle> m_timer;
    bool m_busy = false;
    bool m_emergencyActive = false;
    FailoverTier m_tier = FailoverTier::activeNode;
    ChannelHealth m_lastHealth;
};

} // namespace tarvel
