#include "base/clock.h"

#include <QCoreApplication>
#include <QTimer>

#include <coroutine>

namespace tarvel {

namespace {

class QtTimerHandle final : public TimerHandle {
public:
    QtTimerHandle(Duration delay, std::function<void()> fn) {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [fn = std::move(fn)] { fn(); });
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(delay).count();
        m_timer.start(static_cast<int>(std::max<std::int64_t>(0, ms)));
    }

private:
    QTimer m_timer;
};

class PeriodicHandle final : public TimerHandle {
public:
    PeriodicHandle(Clock& clock, Duration interval, std::function<void()> fn)
        : m_clock(clock), m_interval(interval), m_fn(std::make_shared<std::function<void()>>(std::move(fn))),
          m_alive(std::make_shared<bool>(true)) {
        arm();
    }
    ~PeriodicHandle() override { *m_alive = false; }

private:
    void arm() {
        std::weak_ptr<bool> alive = m_alive;
        m_next = m_clock.singleShot(m_interval, [this, alive] {
            auto keep = alive.lock();
            if (!keep || !*keep) {
                return;
            }
            auto fn = m_fn;
            // Re-arm first so that a callback that destroys the handle stops the series cleanly.
            arm();
            (*fn)();
        });
    }

    Clock& m_clock;
    Duration m_interval;
    std::shared_ptr<std::function<void()>> m_fn;
    std::shared_ptr<bool> m_alive;
    std::unique_ptr<TimerHandle> m_next;
};

struct SleepAwaiter {
    Clock* clock;
    Duration delay;
    std::unique_ptr<TimerHandle>* slot;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) {
        *slot = clock->singleShot(delay, [h] { h.resume(); });
    }
    void await_resume() const noexcept {}
};

} // namespace

std::unique_ptr<TimerHandle> Clock::periodic(Duration interval, std::function<void()> fn) {
    return std::make_unique<PeriodicHandle>(*this, interval, std::move(fn));
}

QCoro::Task<void> Clock::sleep(Duration delay) {
    // A named awaiter: GCC 12 destroys some temporaries of a co_await expression twice.
    std::unique_ptr<TimerHandle> handle;
    SleepAwaiter awaiter{this, delay, &handle};
    co_await awaiter;
}

std::shared_ptr<Clock> Clock::system() {
    static const std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
    return clock;
}

Timestamp SystemClock::now() const {
    return Timestamp::systemNow();
}

std::unique_ptr<TimerHandle> SystemClock::singleShot(Duration delay, std::function<void()> fn) {
    return std::make_unique<QtTimerHandle>(delay, std::move(fn));
}

struct FakeClock::State {
    Timestamp now;
    std::uint64_t nextId = 0;
    // Ordered by deadline, then by creation, so equal deadlines fire in the order they were set.
    std::map<std::pair<std::int64_t, std::uint64_t>, std::function<void()>> timers;
};

namespace {
class FakeTimerHandle final : public TimerHandle {
public:
    FakeTimerHandle(std::weak_ptr<FakeClock::State> state, std::pair<std::int64_t, std::uint64_t> key)
        : m_state(std::move(state)), m_key(key) {}
    ~FakeTimerHandle() override;

private:
    std::weak_ptr<FakeClock::State> m_state;
    std::pair<std::int64_t, std::uint64_t> m_key;
};
} // namespace

FakeClock::FakeClock(Timestamp start) : m_state(std::make_shared<State>()) {
    m_state->now = start;
}

FakeClock::~FakeClock() = default;

Timestamp FakeClock::now() const {
    return m_state->now;
}

std::unique_ptr<TimerHandle> FakeClock::singleShot(Duration delay, std::function<void()> fn) {
    const auto key = std::make_pair(m_state->now.micros() + std::max<std::int64_t>(0, delay.count()), m_state->nextId++);
    m_state->timers.emplace(key, std::move(fn));
    return std::make_unique<FakeTimerHandle>(m_state, key);
}

FakeTimerHandle::~FakeTimerHandle() {
    if (auto state = m_state.lock()) {
        state->timers.erase(m_key);
    }
}

void FakeClock::advance(Duration by) {
    const std::int64_t target = m_state->now.micros() + by.count();
    QCoreApplication::processEvents();
    while (true) {
        auto it = m_state->timers.begin();
        if (it == m_state->timers.end() || it->first.first > target) {
            break;
        }
        m_state->now = Timestamp::fromMicros(std::max(m_state->now.micros(), it->first.first));
        auto fn = std::move(it->second);
        m_state->timers.erase(it);
        fn();
        QCoreApplication::processEvents();
    }
    m_state->now = Timestamp::fromMicros(std::max(m_state->now.micros(), target));
    QCoreApplication::processEvents();
}

void FakeClock::setNow(Timestamp now) {
    m_state->now = now;
}

std::size_t FakeClock::pendingTimers() const {
    return m_state->timers.size();
}

} // namespace tarvel
