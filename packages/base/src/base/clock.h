#pragma once

#include "base/timestamp.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>

namespace tarvel {

using Duration = std::chrono::microseconds;

/// A pending timer; destroying the handle cancels it.
class TimerHandle {
public:
    virtual ~TimerHandle() = default;
};

/// The source of "now" and of timers. Every duration in the system is a constructor parameter,
/// and every wait goes through a clock, so tests can run minutes of timers in milliseconds.
class Clock {
public:
    virtual ~Clock() = default;

    [[nodiscard]] virtual Timestamp now() const = 0;

    /// Calls `fn` once on the event loop after `delay`, unless the handle is destroyed first.
    [[nodiscard]] virtual std::unique_ptr<TimerHandle> singleShot(Duration delay, std::function<void()> fn) = 0;

    /// Calls `fn` every `interval` until the handle is destroyed. The first call comes after one interval.
    [[nodiscard]] std::unique_ptr<TimerHandle> periodic(Duration interval, std::function<void()> fn);

    /// Completes after `delay`. The wait keeps itself alive; callers re-check their own state after it.
    QCoro::Task<void> sleep(Duration delay);

    /// The real clock, shared by everything that is not handed another one.
    static std::shared_ptr<Clock> system();
};

/// The real clock: wall time and Qt timers.
class SystemClock final : public Clock {
public:
    [[nodiscard]] Timestamp now() const override;
    [[nodiscard]] std::unique_ptr<TimerHandle> singleShot(Duration delay, std::function<void()> fn) override;
};

/// A clock that only moves when told to; timers fire in deadline order as time is advanced.
class FakeClock final : public Clock {
public:
    explicit FakeClock(Timestamp start = Timestamp::fromSeconds(1'700'000'000));
    ~FakeClock() override;

    [[nodiscard]] Timestamp now() const override;
    [[nodiscard]] std::unique_ptr<TimerHandle> singleShot(Duration delay, std::function<void()> fn) override;

    /// Moves time forward by `by`, firing every timer that falls due on the way (each at its own
    /// deadline) and delivering the events they post before the next one fires.
    void advance(Duration by);
    void setNow(Timestamp now);
    [[nodiscard]] std::size_t pendingTimers() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace tarvel
