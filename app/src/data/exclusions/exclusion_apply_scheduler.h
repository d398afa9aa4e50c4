#pragma once

#include "base/clock.h"
#include "data/logs/log_level.h"
#include "state/state.h"
#include "subscription/subscription_profile.h"
#include "vpn_engine/engine_state.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace tarvel {

/// Re-applies saved bypass rules and excluded applications to a running session by reconnecting
/// it, once changes have settled for the debounce. One re-apply runs at a time; a change during
/// one gives one more after it. A change while disconnected asks for nothing: the next connect
/// composes the current lists anyway.
class ExclusionApplyScheduler : public std::enable_shared_from_this<ExclusionApplyScheduler> {
public:
    ExclusionApplyScheduler(state::Ref ref, std::shared_ptr<Clock> clock,
                            Duration debounce = std::chrono::milliseconds(1500));

    /// A saved change wants re-applying; restarts the debounce.
    void request();
    /// Arms a re-apply left pending once the session is connected again.
    void resume();
    /// Stops everything; a re-apply under way neither reconnects nor logs further.
    void dispose();

    [[nodiscard]] bool pending() const { return m_pending; }
    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] bool disposed() const { return m_disposed; }

private:
    void arm();
    QCoro::Task<void> apply();
    QCoro::Task<void> reapply(SubscriptionProfile profile);
    [[nodiscard]] EngineState engineState() const;
    /// A line of the application log under "vpn".
    void log(LogLevel level, const QString& line) const;

    state::Ref m_ref;
    std::shared_ptr<Clock> m_clock;
    Duration m_debounce;
    std::unique_ptr<TimerHandle> m_timer;
    // Tells a fired timer's queued apply whether its timer is still the current one.
    std::uint64_t m_timerGeneration = 0;
    bool m_pending = false;
    bool m_busy = false;
    bool m_disposed = false;
};

/// The scheduler of `exclusionApplyProvider`'s build: disposed with it, resumed when the engine
/// reports `connected` or a connected subscription appears.
[[nodiscard]] std::shared_ptr<ExclusionApplyScheduler> makeExclusionApplyScheduler(
    state::Ref ref, Duration debounce = std::chrono::milliseconds(1500));

} // namespace tarvel
