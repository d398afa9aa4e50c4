#include "mihomo/fail_closed_guard.h"

#include "base/detached.h"
#include "base/stream.h"
#include "vpn_engine/engine_exception.h"

#include <exception>
#include <utility>

namespace tarvel {

QString failureText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const EngineException& e) {
        return e.toString();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown failure");
    }
}

namespace {

// "30s" for whole seconds, else milliseconds ("1500ms").
QString holdText(std::chrono::milliseconds hold) {
    if (hold.count() % 1000 == 0) {
        return QString::number(hold.count() / 1000) + QLatin1Char('s');
    }
    return QString::number(hold.count()) + QStringLiteral("ms");
}

} // namespace

FailClosedGuard::FailClosedGuard(Action loadBlock, Action handBack, Log log, OnChange onChange,
                                 ReadKillSwitch readKillSwitch, std::shared_ptr<Clock> clock,
                                 std::chrono::milliseconds hold)
    : m_loadBlock(std::move(loadBlock)), m_handBack(std::move(handBack)), m_log(std::move(log)),
      m_onChange(std::move(onChange)), m_readKillSwitch(std::move(readKillSwitch)), m_clock(std::move(clock)),
      m_hold(hold) {}

FailClosedGuard::~FailClosedGuard() {
    *m_alive = false;
    m_timer.reset();
    // Whoever waits for an engage resumes into a guard that is gone; they only return.
    for (auto waiter : std::exchange(m_engageWaiters, {})) {
        waiter.resume();
    }
}

void FailClosedGuard::setState(bool active, bool untilRestored) {
    untilRestored = active && untilRestored;
    if (active == m_active && untilRestored == m_untilRestored) {
        return;
    }
    m_active = active;
    m_untilRestored = untilRestored;
    if (m_onChange && !m_disposed) {
        m_onChange(m_active, m_untilRestored);
    }
}

void FailClosedGuard::startTimer() {
    std::weak_ptr<bool> alive = m_alive;
    m_timer = m_clock->singleShot(m_hold, [this, alive] {
        // Released outside the timer's own call, so the release may drop the timer freely.
        detail::postToEventLoop([this, alive] {
            if (auto keep = alive.lock(); keep && *keep && m_timer) {
                startDetached(release(QStringLiteral("nothing restored the session within ") + holdText(m_hold)),
                              QStringLiteral("fail-closed hold expiry"));
            }
        });
    });
}

QCoro::Task<void> FailClosedGuard::handBack() {
    try {
        auto running = m_handBack();
        co_await running;
    } catch (...) {
        const QString text = failureText(std::current_exception());
        m_log(QStringLiteral("fail-closed: handing the network back FAILED: ") + text);
    }
}

QCoro::Task<void> FailClosedGuard::waitForEngage() {
    struct Awaiter {
        FailClosedGuard* guard;
        bool await_ready() const noexcept { return !guard->m_engaging; }
        void await_suspend(std::coroutine_handle<> h) { guard->m_engageWaiters.push_back(h); }
        void await_resume() const noexcept {}
    };
    Awaiter awaiter{this};
    co_await awaiter;
}

void FailClosedGuard::finishEngaging(bool held) {
    m_engaging = false;
    m_lastEngageHeld = held;
    for (auto waiter : std::exchange(m_engageWaiters, {})) {
        waiter.resume();
    }
}

QCoro::Task<void> FailClosedGuard::endEngagingEarly(std::weak_ptr<bool> alive) {
    if (m_ended == Ended::release) {
        auto returning = handBack();
        co_await returning;
    }
    if (!alive.expired()) {
        finishEngaging(false);
    }
}

QCoro::Task<bool> FailClosedGuard::engage() {
    if (m_engaging) {
        // Another engage is loading the block: its outcome is this one's too.
        std::weak_ptr<bool> alive = m_alive;
        auto waiting = waitForEngage();
        co_await waiting;
        const auto keep = alive.lock();
        const bool held = keep && *keep && m_lastEngageHeld;
        co_return held;
    }
    if (m_active || m_disposed) {
        const bool held = m_active; // a copy: QCoro moves from an lvalue given to co_return
        co_return held;
    }
    const std::uint64_t epoch = m_epoch;
    std::weak_ptr<bool> alive = m_alive;
    m_engaging = true;
    setState(true, false); // a block on its way is a block: releases from here on are not skipped

    std::exception_ptr loadFailure;
    try {
        auto loading = m_loadBlock();
        co_await loading;
    } catch (...) {
        loadFailure = std::current_exception();
    }
    if (alive.expired()) {
        co_return false;
    }
    // Ended while loading: hold nothing; a release gets its hand-back now, after the load.
    auto endedMeanwhile = [&]() { return epoch != m_epoch; };
    if (loadFailure) {
        m_log(QStringLiteral("fail-closed: could not close the traffic (") + failureText(loadFailure) +
              QStringLiteral(") — it stays open"));
    }
    if (endedMeanwhile()) {
        auto ending = endEngagingEarly(alive);
        co_await ending;
        co_return false;
    }
    if (loadFailure) {
        setState(false, false);
        finishEngaging(false);
        co_return false;
    }

    bool killSwitch = false;
    try {
        if (!m_readKillSwitch) {
            throw std::runtime_error("no kill-switch reader");
        }
        auto reading = m_readKillSwitch();
        killSwitch = co_await reading;
    } catch (...) {
        if (alive.expired()) {
            co_return false;
        }
        m_log(QStringLiteral("fail-closed: could not read the kill-switch setting (") +
              failureText(std::current_exception()) + QStringLiteral(") — the block will end by itself"));
        killSwitch = false;
    }
    if (alive.expired()) {
        co_return false;
    }
    if (endedMeanwhile()) {
        auto ending = endEngagingEarly(alive);
        co_await ending;
        co_return false;
    }

    setState(true, killSwitch);
    if (killSwitch) {
        m_log(QStringLiteral("fail-closed: traffic held until a session comes back (kill switch)"));
    } else {
        startTimer();
        m_log(QStringLiteral("fail-closed: traffic held while the session is restored"));
    }
    finishEngaging(true);
    co_return true;
}

QCoro::Task<void> FailClosedGuard::release(QString reason) {
    m_timer.reset();
    if (!m_active) {
        co_return;
    }
    ++m_epoch;
    m_ended = Ended::release;
    setState(false, false);
    m_log(QStringLiteral("fail-closed: handing the network back (") + reason + QLatin1Char(')'));
    if (m_engaging) {
        // The engage in flight hands the network back once its load is done, so the hand-back
        // comes last and no block lands after it; wait for that.
        auto waiting = waitForEngage();
        co_await waiting;
        co_return;
    }
    auto returning = handBack();
    co_await returning;
}

void FailClosedGuard::supersededByWorkingSession() {
    m_timer.reset();
    if (m_active) {
        m_log(QStringLiteral("fail-closed: a working session replaced the block"));
        ++m_epoch;
        m_ended = Ended::supersede;
    }
    setState(false, false);
}

void FailClosedGuard::dispose() {
    m_timer.reset();
    if (m_engaging) {
        ++m_epoch;
        m_ended = Ended::dispose;
    }
    m_disposed = true;
}

} // namespace tarvel
