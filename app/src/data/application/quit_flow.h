#pragma once

#include "base/clock.h"
#include "mode/platform_capabilities.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>

namespace tarvel {

/// What the quit sequence does to the outside world, each an operation of the caller.
struct QuitFlowOperations {
    /// Hands the host state back (traffic block, system proxy, system resolver).
    std::function<QCoro::Task<void>()> release;
    /// The user's setting to keep protection on after quitting.
    std::function<QCoro::Task<bool>()> keepProtection;
    /// Whether the running session outlives the application.
    std::function<QCoro::Task<bool>()> outlives;
    /// Whether a session is connected or on its way (connecting, or lost and not yet given
    /// back): it is then taken down before the exit.
    std::function<bool()> sessionUnderWay;
    std::function<QCoro::Task<void>()> disconnect;
};

/// The steps between an exit request and the application's exit: hand the host back (for at most the
/// release limit), then disconnect a session in any state but disconnected unless it is meant to keep running. Built per exit request.
class QuitFlow {
public:
    QuitFlow(PlatformCapabilities capabilities, QuitFlowOperations operations, bool dnsCapture,
             std::shared_ptr<Clock> clock = Clock::system(), Duration releaseLimit = std::chrono::seconds(5));

    /// Always completes normally; the caller then lets the application exit. A release still running
    /// at the limit is left running on its own and is not cancelled. Works on its own copy of the flow.
    [[nodiscard]] QCoro::Task<void> run() const;

private:
    static QCoro::Task<void> quit(QuitFlow self);
    [[nodiscard]] bool sessionStays(bool keepProtection, bool outlives) const;

    PlatformCapabilities m_capabilities;
    QuitFlowOperations m_operations;
    /// A system DNS capture exists on this host (always on macOS): the session never outlives the app.
    bool m_dnsCapture;
    std::shared_ptr<Clock> m_clock;
    Duration m_releaseLimit;
};

} // namespace tarvel
