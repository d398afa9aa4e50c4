#pragma once

#include "base/clock.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>

namespace tarvel {

/// While the emergency tunnel carries the traffic, asks every `interval` whether the normal
/// channel answers again and, the first time it does, falls back to it. Fires at most once: a
/// later engagement gets a new object. Hold it in a shared_ptr: a running tick keeps it alive.
class DnsFallbackAutoRecovery : public std::enable_shared_from_this<DnsFallbackAutoRecovery> {
public:
    using Probe = std::function<QCoro::Task<bool>()>;
    using Failback = std::function<QCoro::Task<void>()>;
    /// Whether the tunnel session this recovery serves is still the one the user runs; asked
    /// after the probe. Absent: always.
    using StillServed = std::function<bool()>;

    DnsFallbackAutoRecovery(Probe probe, Failback failback, std::shared_ptr<Clock> clock,
                            Duration interval = std::chrono::seconds(120), StillServed stillServed = {});
    ~DnsFallbackAutoRecovery();
    DnsFallbackAutoRecovery(const DnsFallbackAutoRecovery&) = delete;
    DnsFallbackAutoRecovery& operator=(const DnsFallbackAutoRecovery&) = delete;

    /// Starts the periodic probe unless it runs already or the recovery has fired. Each tick runs
    /// detached; its failure goes to the detached-task reporter.
    void start();
    void stop();
    /// Probes once unless a tick runs or the recovery fired; on success stops the timer and falls
    /// back, unless the session it served ended meanwhile (then it stops for good). A failure of the probe or the fall-back propagates, with `busy` cleared.
    QCoro::Task<void> tick();

    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] bool fired() const { return m_fired; }
    [[nodiscard]] bool running() const { return m_timer != nullptr; }

private:
    Probe m_probe;
    Failback m_failback;
    StillServed m_stillServed;
    std::shared_ptr<Clock> m_clock;
    Duration m_interval;
    std::unique_ptr<TimerHandle> m_timer;
    bool m_busy = false;
    bool m_fired = false;
};

} // namespace tarvel
