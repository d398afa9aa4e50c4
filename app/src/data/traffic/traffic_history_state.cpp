/*
 * Holds the arithmetic behind the traffic chart: window names and lengths, the choice of samples
 * inside a window, the axis top and the thinning of points for drawing. For rescaling, the visible
 * samples give a peak and the peak gives the scale.
 */
#include "data/traffic/traffic_history_state.h"

#include <algorithm>
#include <array>

namespace tarvel {

namespace {

// Name lookup walks this array, so a window left out here would have a name but not be found by
// it.
constexpr std::array kWindows = {TrafficChartWindow::m1, TrafficChartWindow::m5, TrafficChartWindow::m10,
                                 TrafficChartWindow::m30};
constexpr int kDrawnPoints = 96;

} // namespace

QString trafficChartWindowName(TrafficChartWindow window) {
    switch (window) {
    case TrafficChartWindow::m1:
        return QStringLiteral("m1");
    case TrafficChartWindow::m5:
        return QStringLiteral("m5");
    case TrafficChartWindow::m10:
        return QStringLiteral("m10");
    case TrafficChartWindow::m30:
        return QStringLiteral("m30");
    }
    return {};
}

QString toString(TrafficChartWindow window) {
    return QStringLiteral("TrafficChartWindow.") + trafficChartWindowName(window);
}

std::optional<TrafficChartWindow> trafficChartWindowFromName(const QString& name) {
    for (auto window : kWindows) {
        if (trafficChartWindowName(window) == name) {
            return window;
        }
    }
    return std::nullopt;
}

int windowMinutes(TrafficChartWindow window) {
    switch (window) {
    case TrafficChartWindow::m1:
        return 1;
    case TrafficChartWindow::m5:
        return 5;
    case TrafficChartWindow::m10:
        return 10;
    case TrafficChartWindow::m30:
        return 30;
    }
    return 10;
}

QList<TrafficSample> TrafficHistoryState::visibleSamples(Timestamp now) const {
    // For m10 this is now minus 600,000,000 microseconds; a sample exactly that old still counts.
    const Timestamp from = now.plusMicros(-std::int64_t(windowMinutes(window)) * 60 * 1000000);
    QList<TrafficSample> visible;
    for (const auto& s : samples) {
        if (s.time >= from) {
            visible.append(s);
        }
    }
    return visible;
}

// Picks the first step not below the peak: 600 gives 1024, 1025 gives 4096, and 1048577 leaves the
// ladder and reaches 2097152.
std::int64_t scaleForPeak(std::int64_t peakBps) {
    // No steps at 2048, 8192, 32768, 131072 or 524288: the axis moves in visible jumps.
    for (std::int64_t step : {512LL, 1024LL, 4096LL, 16384LL, 65536LL, 262144LL, 1048576LL}) {
        if (peakBps <= step) {
            return step;
        }
    }
    std::int64_t scale = 1;
    // The bound ends the doubling at 2^62, so a larger peak gets that value instead of overflowing
    // the signed type.
    while (scale < peakBps && scale < (std::int64_t(1) << 62)) {
        scale *= 2;
    }
    return scale;
}

std::int64_t peakBpsFromSamples(const QList<TrafficSample>& samples) {
    // Starting at 1 gives an empty list a peak that scales to the lowest step, 512.
    std::int64_t peak = 1;
    for (const auto& s : samples) {
        peak = std::max({peak, s.downBps, s.upBps});
    }
    return peak;
}

QList<TrafficSample> downsampleTrafficSamples(const QList<TrafficSample>& samples) {
    const qsizetype n = samples.size();
    if (n <= kDrawnPoints) {
        return samples;
    }
    const double x = double(n) / kDrawnPoints;
    QList<TrafficSample> out;
    out.reserve(kDrawnPoints);
    for (int i = 0; i < kDrawnPoints; ++i) {
        // With 240 samples x is 2.5, so the first run covers indexes 0 and 1 and the second 2 to
        // 4.
        const auto start = qsizetype(i * x);
        // The inner bound gives a run at least one sample, so the averages below never divide by
        // zero; the outer one keeps it inside the list.
        const auto end = std::min(std::max(qsizetype((i + 1) * x), start + 1), n);
        std::int64_t down = 0;
        std::int64_t up = 0;
        for (qsizetype k = start; k < end; ++k) {
            down += samples[k].downBps;
            up += samples[k].upBps;
        }
        const auto size = end - start;
        out.append(TrafficSample{samples[end - 1].time, down / size, up / size});
    }
    return out;
}

} // namespace tarvel
