#pragma once

// The event loop's longest stall, measured inside the process: a 1 ms precise timer on the loop
// records its worst lateness. Shared by the benchmarks that measure the loop (header only, so a
// benchmark links no extra library for it).

#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QString>
#include <QThread>
#include <QTimer>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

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

/// The goals of a step, for a 120 Hz frame: the loop's own work within one frame in every round, the
/// stall a user sees (which also holds waits for a processor) within two as the median of rounds.
constexpr double kBusyGoalMs = 8.0;
constexpr double kStallGoalMs = 16.0;
constexpr int kRounds = 5;

inline double medianOf(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

inline double worstOf(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

/// One step's worst figures, round by round.
class StepRounds {
public:
    explicit StepRounds(std::string name) : m_name(std::move(name)) {}

    void add(const StallMonitor::Worst& round) {
        m_busy.push_back(round.busyMs);
        m_late.push_back(round.lateMs);
    }
    [[nodiscard]] const std::string& name() const { return m_name; }
    [[nodiscard]] int rounds() const { return static_cast<int>(m_busy.size()); }
    [[nodiscard]] bool met() const {
        return !m_busy.empty() && worstOf(m_busy) <= kBusyGoalMs && medianOf(m_late) <= kStallGoalMs;
    }

    /// One line: the busy stretch and the stall, worst round and median of rounds, beside the goals.
    void print(int width = 11) const {
        if (m_busy.empty()) {
            std::printf("  %-*s not measured: the path stopped before it\n", width, (m_name + ":").c_str());
            return;
        }
        const double busyWorst = worstOf(m_busy);
        const double lateMedian = medianOf(m_late);
        std::printf("  %-*s busy worst %5.1f / median %5.1f ms (goal: worst at most %.0f, %s); "
                    "stall median %5.1f / worst %5.1f ms (goal: median at most %.0f, %s); %d rounds\n",
                    width, (m_name + ":").c_str(), busyWorst, medianOf(m_busy), kBusyGoalMs,
                    busyWorst <= kBusyGoalMs ? "met" : "MISSED", lateMedian, worstOf(m_late), kStallGoalMs,
                    lateMedian <= kStallGoalMs ? "met" : "MISSED", rounds());
    }

private:
    std::string m_name;
    std::vector<double> m_busy;
    std::vector<double> m_late;
};

/// The machine's load averages (1, 5, 15 minutes) as text: other work on the machine lengthens the
/// stalls, not the busy stretches.
inline QString loadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly)) {
        return QStringLiteral("unknown");
    }
    const QList<QByteArray> parts = file.readAll().split(' ');
    return QStringLiteral("%1 / %2 / %3 (1 / 5 / 15 min, %4 cores)")
        .arg(QString::fromLatin1(parts.value(0)), QString::fromLatin1(parts.value(1)), QString::fromLatin1(parts.value(2)))
        .arg(QThread::idealThreadCount());
}

} // namespace tarvel::bench
