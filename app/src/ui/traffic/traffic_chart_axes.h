#pragma once

#include "base/timestamp.h"
#include "color/color.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace tarvel {

class AppLocalizations;
struct AppTheme;

/// The chart panel's height: 84 × text scale on a narrow layout, else 0.3 of the height on offer
/// kept between 84 × text scale and 240 (the lower bound wins where the two cross).
[[nodiscard]] double trafficChartPanelHeight(bool narrow, double textScale, double availableHeight);

/// The colours of the two rate lines.
struct TrafficChartColors {
    Color download;
    Color upload;
    bool operator==(const TrafficChartColors&) const = default;
};
/// A fixed blue per brightness for download; the theme's connecting colour for upload.
[[nodiscard]] TrafficChartColors trafficChartColors(const AppTheme& theme);

/// The smallest of 1, 2, 2.5, 5 and 10 times a power of ten that is not below `x`; 1 for a value
/// that is not a positive finite number.
[[nodiscard]] double niceAxisStep(double x);

/// How many gridlines (4, 3 or 2) fit a plot of height `plotHeight` with labels `labelHeight` high.
[[nodiscard]] int trafficChartYLineCount(double labelHeight, double plotHeight);

/// The vertical axis: the gridline count, the axis top in bytes per second and one label per line
/// from top to bottom (none where the plot is too low for it).
struct TrafficChartYAxis {
    int lineCount = 4;
    double topBytesPerSecond = 0;
    QList<std::optional<QString>> labels;
    bool operator==(const TrafficChartYAxis&) const = default;
};
/// The axis for a scale in bytes per second, its bit-rate top rounded up to a nice step per line.
[[nodiscard]] TrafficChartYAxis trafficChartYAxis(std::int64_t scaleBytesPerSecond, const AppLocalizations& catalogue,
                                                  double labelHeight, double plotHeight);

/// Clock labels with or without seconds.
enum class TrafficTimeFormat { hm, hms };

struct TrafficTimeTick {
    Timestamp time;
    double x = 0;
    QString label;
    bool operator==(const TrafficTimeTick&) const = default;
};

/// The time axis: between 5 and 2 ticks, evenly spread from the window's start to now.
struct TrafficTimeAxis {
    TrafficTimeFormat format = TrafficTimeFormat::hm;
    QList<TrafficTimeTick> ticks;
};

/// Width of a label in the chart's label style.
using TrafficLabelWidth = std::function<double(const QString& text)>;

/// The ticks from `start` over a window of `windowMinutes`, placed across the plot (left edge and
/// width); as many as leave 1.6 label widths between neighbours, seconds shown only while ticks
/// are less than a minute apart. Labels are local 24-hour clock times, alike in both languages.
[[nodiscard]] TrafficTimeAxis trafficChartTimeAxis(const AppLocalizations& catalogue, Timestamp start,
                                                   int windowMinutes, double plotLeft, double plotWidth,
                                                   const TrafficLabelWidth& labelWidth);

/// A tick's label in a format: local time, "HH:mm" or "HH:mm:ss".
[[nodiscard]] QString trafficTimeLabel(const AppLocalizations& catalogue, Timestamp time, TrafficTimeFormat format);

} // namespace tarvel
