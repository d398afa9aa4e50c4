#pragma once

#include "base/timestamp.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace tarvel {

/// One point of the traffic chart: when, and the rates in bytes per second.
struct TrafficSample {
    Timestamp time;
    std::int64_t downBps = 0;
    std::int64_t upBps = 0;
    bool operator==(const TrafficSample&) const = default;
};

/// How far back the chart looks: the last 1, 5, 10 or 30 minutes.
enum class TrafficChartWindow { m1, m5, m10, m30 };

/// "TrafficChartWindow." and the value name.
[[nodiscard]] QString toString(TrafficChartWindow window);
/// The value name, as the settings file spells it ("m1", ...).
[[nodiscard]] QString trafficChartWindowName(TrafficChartWindow window);
/// The window of exactly that name; none for any other text.
[[nodiscard]] std::optional<TrafficChartWindow> trafficChartWindowFromName(const QString& name);
[[nodiscard]] int windowMinutes(TrafficChartWindow window);

/// The session's traffic samples (oldest first), the chart's window and the top of its axis.
struct TrafficHistoryState {
    static constexpr int kMaxSamples = 1800;
    static constexpr std::int64_t kMinScale = 512;

    QList<TrafficSample> samples;
    TrafficChartWindow window = TrafficChartWindow::m10;
    std::int64_t scale = kMinScale;

    /// The samples not older than the window's minutes before `now`, in order.
    [[nodiscard]] QList<TrafficSample> visibleSamples(Timestamp now) const;
    bool operator==(const TrafficHistoryState&) const = default;
};

/// The axis top for a peak rate: a fixed ladder up to 1 MiB/s, then the next power of two.
[[nodiscard]] std::int64_t scaleForPeak(std::int64_t peakBps);
/// The largest rate of all samples, at least 1.
[[nodiscard]] std::int64_t peakBpsFromSamples(const QList<TrafficSample>& samples);
/// At most 96 points for drawing: each the average of a run of samples, at the run's last time.
[[nodiscard]] QList<TrafficSample> downsampleTrafficSamples(const QList<TrafficSample>& samples);

} // namespace tarvel
