/*
 * Runs one reconnect for a lost tunnel and decides whether the user is told. m_running is set
 * before the first wait and cleared on the way out, so an overlapping call returns false at once.
 * The object must outlive the coroutine, which writes that flag after the wait.
 */
#include "data/session/session_recovery.h"

#include "base/detached.h"
#include "data/session/session_generation.h"

namespace tarvel {

QCoro::Task<bool> SessionRecovery::onSessionLost(Log log, std::function<void()> notifyLost,
                                                 ReconnectAttempt reconnect) {
    if (m_running) {
        log(QStringLiteral("session recovery: already running, ignoring"));
        co_return false;
    }
    m_running = true;
    log(QStringLiteral("session recovery: tunnel lost, one silent retry"));
    try {
        auto task = reconnect();
        const bool reconnected = co_await task;
        if (reconnected) {
            log(QStringLiteral("session recovery: the tunnel is back"));
            m_running = false;
            co_return true;
        }
        log(QStringLiteral("session recovery: nothing to reconnect"));
    } catch (const StaleSessionStep&) {
        // The user stopped or quit meanwhile: theirs is the last word, no notice follows.
        log(QStringLiteral("session recovery: the session it served has ended; stopped"));
        m_running = false;
        co_return false;
    } catch (...) {
        log(QStringLiteral("session recovery: retry failed (") + detail::describeCurrentException() +
            QStringLiteral(")"));
    }
    m_running = false;
    // Reached when the attempt answered false or threw anything but StaleSessionStep. The flag is
    // already cleared, so a callback that reports a new loss can start another recovery.
    notifyLost();
    co_return false;
}

} // namespace tarvel
