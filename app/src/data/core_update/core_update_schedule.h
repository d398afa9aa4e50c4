#pragma once

#include "base/clock.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>

namespace tarvel {

/// The daily automatic core-update check: `start` runs one check at once and then one every
/// interval, never two at a time. A tick that comes while a check still runs is dropped, not
/// queued; a check's failure is ignored.
class CoreUpdateSchedule {
public:
    using Check = std::function<QCoro::Task<void>()>;

    static constexpr Duration kInterval = std::chrono::hours(24);

    CoreUpdateSchedule(Check check, std::shared_ptr<Clock> clock, Duration interval = kInterval);
    CoreUpdateSchedule(const CoreUpdateSchedule&) = delete;
    CoreUpdateSchedule& operator=(const CoreUpdateSchedule&) = delete;
    ~CoreUpdateSchedule();

    /// Creates the periodic timer and runs one tick without waiting for it; a second call does
    /// nothing.
    void start();
    /// One check, unless one is running already. Never fails.
    QCoro::Task<void> tick();

    [[nodiscard]] bool started() const { return m_timer != nullptr; }
    [[nodiscard]] bool busy() const { return m_state->busy; }

private:
    struct State {
        Check check;
        bool busy = false;
    };
    static QCoro::Task<void> runTick(std::shared_ptr<State> state);

    std::shared_ptr<State> m_state;
    // Before the timer: the timer's handle refers to the clock.
    std::shared_ptr<Clock> m_clock;
    Duration m_interval;
    std::unique_ptr<TimerHandle> m_timer;
};

} // namespace tarvel
