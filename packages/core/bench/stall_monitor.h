#pragma once

// The event loop's longest stall, measured inside the process: a 1 ms precise timer on the loop
// records its worst lateness. Shared by the benchmarks that measure the loop (header only, so a
// benchmark links no extra library for it).

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <time.h>

#include <algorithm>

namespace tarvel::bench {

/// CPU time of the calling thread, in milliseconds.
inline double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

/// A 1 ms timer on the event loop of the thread that creates it; its worst lateness is the longest
/// stall of the loop. Beside it, the most CPU time the loop's thread spent between two ticks: on a
/// loaded machine the lateness also holds time the thread waited to be scheduled, the busy figure
/// only the loop's own work.
class StallMonitor {
public:
    struct Worst {
        double lateMs = 0;
        double busyMs = 0;
    };

    StallMonitor() {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    }
    StallMonitor(const StallMonitor&) = delete;
    StallMonitor& operator=(const StallMonitor&) = delete;

    void start() {
        m_worstLate = 0;
        m_worstBusy = 0;
        m_clock.start();
        m_last = m_clock.nsecsElapsed();
        m_lastCpu = threadCpuMs();
        m_timer.start();
    }
    /// The worst figures since `start`.
    Worst stop() {
        tick();
        m_timer.stop();
        return {static_cast<double>(m_worstLate) / 1e6, m_worstBusy};
    }

private:
    void tick() {
        const qint64 now = m_clock.nsecsElapsed();
        const double cpu = threadCpuMs();
        m_worstLate = std::max(m_worstLate, now - m_last - 1'000'000);
        m_worstBusy = std::max(m_worstBusy, cpu - m_lastCpu);
        m_last = now;
        m_lastCpu = cpu;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_worstLate = 0;
    double m_lastCpu = 0;
    double m_worstBusy = 0;
};

} // namespace tarvel::bench
