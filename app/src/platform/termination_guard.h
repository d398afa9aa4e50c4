#pragma once

#include "base/clock.h"
#include "base/stream.h"
#include "platform/host_signals.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace tarvel {

/// Hands the host state back (traffic block, system proxy, system DNS) when the process is
/// killed by SIGTERM, SIGINT or SIGHUP: the first signal releases within a time limit and exits
/// with status 0; a second signal meanwhile exits at once.
class TerminationGuard {
public:
    using Log = std::function<void(const QString&)>;
    using Release = std::function<QCoro::Task<void>()>;
    using Exit = std::function<void(int status)>;

    /// `streams` defaults to hostSignals(); `exit` to ending the process at once (no destructors,
    /// which could hang a process that is being killed). `settleLog`, when given, is awaited (at
    /// most `settleLimit`) before every exit, so that the lines logged last reach the log's file.
    TerminationGuard(Log log, Log warn, Release release,
                     std::chrono::milliseconds releaseLimit = std::chrono::seconds(5),
                     std::vector<SignalStream> streams = hostSignals(), Exit exitFn = {},
                     std::shared_ptr<Clock> clock = Clock::system(), Release settleLog = {},
                     std::chrono::milliseconds settleLimit = std::chrono::seconds(1));
    ~TerminationGuard();
    TerminationGuard(const TerminationGuard&) = delete;
    TerminationGuard& operator=(const TerminationGuard&) = delete;

    /// Subscribes to every signal stream, in order.
    void install();
    /// Cancels every signal subscription in order and forgets them.
    QCoro::Task<void> dispose();

    /// Names of the streams currently subscribed, in order.
    [[nodiscard]] QStringList watchedSignals() const;

    /// Ends the process now with `status`, after flushing the standard streams.
    [[noreturn]] static void exitProcess(int status);

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace tarvel
