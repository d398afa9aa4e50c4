#pragma once

#include "base/clock.h"

#include <QString>
#include <chrono>
#include <coroutine>
#include <cstdint>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

namespace tarvel {

/// Holds all traffic blocked with the block-all configuration after a lost session: for `hold`
/// or, with the kill switch on, until a session comes back; then hands the network back.
///
/// An engage still loading the block already counts as a held block (`active`), so a release
/// that arrives meanwhile (quit, a signal, the kill switch turned off) is never skipped: the
/// engage then does not hold, hands the network back once after its load, and answers false.
class FailClosedGuard {
  public:
    using Action = std::function<QCoro::Task<void>()>;
    using Log = std::function<void(const QString&)>;
    using OnChange = std::function<void(bool active, bool untilRestored)>;
    using ReadKillSwitch = std::function<QCoro::Task<bool>()>;

    /// `loadBlock` loads the block-all configuration, `handBack` gives the network back;
    /// `readKillSwitch` may be empty (the hold then ends by itself).
    FailClosedGuard(Action loadBlock, Action handBack, Log log, OnChange onChange, ReadKillSwitch readKillSwitch = {},
                    std::shared_ptr<Clock> clock = Clock::system(),
                    std::chrono::milliseconds hold = std::chrono::seconds(30));
    ~FailClosedGuard();
    FailClosedGuard(const FailClosedGuard&) = delete;
    FailClosedGuard& operator=(const FailClosedGuard&) = delete;

    /// Loads and holds the block: true when it is held (also when it already was), false when
    /// it could not be loaded or was released while loading. An engage while another one loads
    /// waits for that load and answers its outcome.
    QCoro::Task<bool> engage();
    /// Lifts a held (or loading) block and hands the network back; never fails.
    QCoro::Task<void> release(QString reason);
    /// A working session took the block's place: ends the hold without handing anything back.
    void supersededByWorkingSession();
    /// Cancels the pending release; a loaded block stays in the core.
    void dispose();

    /// Whether traffic is held blocked (or a block is being loaded).
    [[nodiscard]] bool active() const { return m_active; }
    /// Whether the block is held for the kill switch, without a time limit.
    [[nodiscard]] bool untilRestored() const { return m_untilRestored; }

  private:
    enum class Ended { release, supersede, dispose };

    void setState(bool active, bool untilRestored);
    void startTimer();
    QCoro::Task<void> handBack();
    QCoro::Task<void> waitForEngage();
    /// Ends the engage in flight and wakes the engages and releases waiting for it.
    void finishEngaging(bool held);
    /// An engage the guard's end overtook: a release gets its hand-back now; nothing is held.
    QCoro::Task<void> endEngagingEarly(std::weak_ptr<bool> alive);

    Action m_loadBlock;
    Action m_handBack;
    Log m_log;
    OnChange m_onChange;
    ReadKillSwitch m_readKillSwitch;
    std::shared_ptr<Clock> m_clock;
    std::chrono::milliseconds m_hold;
    std::unique_ptr<TimerHandle> m_timer;
    bool m_active = false;
    bool m_untilRestored = false;
    bool m_engaging = false;
    bool m_lastEngageHeld = false; // the outcome handed to engages that waited for the one in flight
    bool m_disposed = false;
    std::uint64_t m_epoch = 0;
    Ended m_ended = Ended::release;
    std::vector<std::coroutine_handle<>> m_engageWaiters;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

/// The text of a failure for a log line: an engine failure's text form, else what() .
QString failureText(const std::exception_ptr& error);

} // namespace tarvel
