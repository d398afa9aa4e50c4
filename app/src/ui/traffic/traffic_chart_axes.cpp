/*
 * Computes the traffic chart's panel height, series colours and the labels of both axes. For the
 * vertical axis, the line count follows from the plot height, and the top value is then a round
 * step times the number of gaps. The time axis starts with five ticks and drops some until the
 * labels have room. Label sizes come from the caller, so nothing here measures text itself.
 */
#include "ui/traffic/traffic_chart_axes.h"

#include "i18n/app_formats.h"
#include "i18n/app_localizations.h"
#include "theme/app_theme.h"

#include <algorithm>
#include <cmath>

namespace tarvel {

namespace {

constexpr double kLabelPitch = 1.6;
constexpr double kMinPanelHeight = 84;
constexpr double kMaxPanelHeight = 240;

QString axisValue(double value) {
    const double whole = std::round(value);
    // The tolerance absorbs floating-point noise from the division: 2.0000000001 prints as a whole
    // 2, while 2.5 keeps one decimal.
    if (std::abs(value - whole) < 1e-9) {
        return formatInteger(static_cast<qint64>(whole));
    }
    return formatDecimal(value, 1);
}

} // namespace

double trafficChartPanelHeight(bool narrow, double textScale, double availableHeight) {
    const double lower = kMinPanelHeight * textScale;
    if (narrow) {
        return lower;
    }
    // At text scale 1, available heights of 200, 500 and 1000 give 84, 150 and 240. The lower
    // bound is applied last, so at scale 3 the result is 252, above the usual maximum.
    return std::max(lower, std::min(0.3 * availableHeight, kMaxPanelHeight));
}

TrafficChartColors trafficChartColors(const AppTheme& theme) {
    const Color download = theme.brightness == Brightness::light ? Color::fromArgb(0xFF3384DE) : Color::fromArgb(0xFF5BA4F5);
    return {download, theme.conn.connecting};
}

// Rounds up to 1, 2, 2.5, 5 or 10 times a power of ten: 1365 has magnitude 1000 and ratio 1.365,
// so it becomes 2000. Zero, negative and non-finite input gives 1, since the logarithm needs a
// positive finite number.
double niceAxisStep(double x) {
    if (!std::isfinite(x) || x <= 0) {
        return 1;
    }
    const double magnitude = std::pow(10.0, std::floor(std::log(x) / std::log(10.0)));
    const double ratio = x / magnitude;
    for (double step : {1.0, 2.0, 2.5, 5.0}) {
        if (ratio <= step) {
            return step * magnitude;
        }
    }
    return 10 * magnitude;
}

int trafficChartYLineCount(double labelHeight, double plotHeight) {
    if (labelHeight <= 0) {
        return 4;
    }
    for (int n : {4, 3}) {
        // With labels 10 high the lines must be 16 apart, so four lines need a plot of 48 and
        // three need 32; below that two remain.
        if (plotHeight / (n - 1) >= kLabelPitch * labelHeight) {
            return n;
        }
    }
    return 2;
}

TrafficChartYAxis trafficChartYAxis(std::int64_t scaleBytesPerSecond, const AppLocalizations& catalogue,
                                    double labelHeight, double plotHeight) {
    const int n = trafficChartYLineCount(labelHeight, plotHeight);
    const double scaleBits = static_cast<double>(scaleBytesPerSecond < 1 ? 512 : scaleBytesPerSecond) * 8;
    // Rounding the step rather than the top keeps every line on a round value. With four lines,
    // 1,000,000 bytes/s is 8,000,000 bits/s; a third of that rounds up to 5,000,000, so the top is
    // 15,000,000 and the labels read 15, 10, 5 and 0.
    const double top = niceAxisStep(scaleBits / (n - 1)) * (n - 1);
    const bool mega = top >= 1'000'000;
    const double divisor = mega ? 1'000'000 : 1'000;
    const QString unit = mega ? catalogue.trafficUnitMegabitsPerSecond() : catalogue.trafficUnitKilobitsPerSecond();
    const bool roomForAll = plotHeight >= kLabelPitch * labelHeight;

    TrafficChartYAxis axis;
    axis.lineCount = n;
    axis.topBytesPerSecond = top / 8;
    for (int i = 0; i < n; ++i) {
        const double value = (n - 1 - i) * top / (n - 1) / divisor;
        if (i == 0) {
            axis.labels.append(axisValue(value) + QLatin1Char(' ') + unit);
        } else if (!roomForAll) {
            // An empty entry keeps the list at one item per line, so an index still matches its
            // line.
            axis.labels.append(std::nullopt);
        } else if (i == n - 1) {
            axis.labels.append(QStringLiteral("0"));
        } else {
            axis.labels.append(axisValue(value));
        }
    }
    return axis;
}

QString trafficTimeLabel(const AppLocalizations& catalogue, Timestamp time, TrafficTimeFormat format) {
    const QTime clock = time.toDateTime().toLocalTime().time();
    return format == TrafficTimeFormat::hm ? formatTimeHm(catalogue, clock) : formatTimeHms(catalogue, clock);
}

TrafficTimeAxis trafficChartTimeAxis(const AppLocalizations& catalogue, Timestamp start, int windowMinutes,
                                     double plotLeft, double plotWidth, const TrafficLabelWidth& labelWidth) {
    const double windowSeconds = windowMinutes * 60.0;
    const auto formatFor = [&](int count) {
        // Steps of a minute or more need no seconds. A 3-minute window has 45-second steps with
        // five ticks but 60-second steps with four, so the format can change as ticks are dropped.
        return windowSeconds / (count - 1) >= 60 ? TrafficTimeFormat::hm : TrafficTimeFormat::hms;
    };
    int count = 5;
    TrafficTimeFormat format = formatFor(count);
    double startWidth = labelWidth(trafficTimeLabel(catalogue, start, format));
    // The label is measured again after each drop because its format may have changed. The loop
    // stops at two ticks at the latest, so count - 1 stays at least 1 in the divisions.
    while (count >= 3 && plotWidth / (count - 1) < kLabelPitch * startWidth) {
        --count;
        format = formatFor(count);
        startWidth = labelWidth(trafficTimeLabel(catalogue, start, format));
    }

    TrafficTimeAxis axis;
    axis.format = format;
    const double windowMillis = windowSeconds * 1000;
    for (int i = 0; i < count; ++i) {
        // Multiplying before dividing puts the last tick exactly at the window's end instead of
        // adding up rounded steps.
        const Timestamp time = start.plusMillis(static_cast<std::int64_t>(std::llround(windowMillis * i / (count - 1))));
        axis.ticks.append({time, plotLeft + i * plotWidth / (count - 1), trafficTimeLabel(catalogue, time, format)});
    }
    return axis;
}

} // namespace tarvel
