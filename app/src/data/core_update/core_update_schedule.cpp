#include "data/core_update/core_update_schedule.h"

#include "base/detached.h"

namespace tarvel {

CoreUpdateSchedule::CoreUpdateSchedule(Check check, std::shared_ptr<Clock> clock, Duration interval)
    : m_state(std::make_shared<State>()), m_clock(std::move(clock)), m_interval(interval) {
    m_state->check = std::move(check);
}

CoreUpdateSchedule::~CoreUpdateSchedule() = default;

void CoreUpdateSchedule::start() {
    if (m_timer) {
        return;
    }
    // The state, not the schedule: a tick still running may outlive the schedule.
    std::weak_ptr<State> weak = m_state;
    m_timer = m_clock->periodic(m_interval, [weak] {
        if (auto state = weak.lock()) {
            startDetached(runTick(state), QStringLiteral("core update tick"));
        }
    });
    startDetached(runTick(m_state), QStringLiteral("core update tick"));
}

QCoro::Task<void> CoreUpdateSchedule::tick() { return runTick(m_state); }

QCoro::Task<void> CoreUpdateSchedule::runTick(std::shared_ptr<State> state) {
    if (state->busy) {
        co_return;
    }
    state->busy = true;
    try {
        auto checking = state->check();
        co_await checking;
    } catch (...) {
        // A failed check waits for the next tick; nothing retries it sooner.
    }
    state->busy = false;
}

} // namespace tarvel
