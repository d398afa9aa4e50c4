// Traffic texts and the chart's axis maths: byte counts and rates at every unit boundary in both
// languages, the nice steps, the y-axes, the panel height, the time ticks and the column width.

#include "catalogues.h"
#include "palette/color_palette.h"
#include "theme/app_theme.h"
#include "ui/traffic/home_session_stats_layout.h"
#include "ui/traffic/traffic_chart_axes.h"
#include "ui/traffic/traffic_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tarvel {
namespace {

using test::english;
using test::russian;

struct TextCase {
    std::int64_t value;
    const char* english;
    const char* russian;
};

TEST(TrafficFormat, BytesAtEveryBoundaryInBothLanguages) {
    const TextCase cases[] = {
        {0, "0 KB", "0 КБ"},
        {511, "0 KB", "0 КБ"},
        {512, "1 KB", "1 КБ"},  // a half rounds up
        {1'048'575, "1024 KB", "1024 КБ"},
        {1'048'576, "1.0 MB", "1.0 МБ"},
        {1'101'005, "1.1 MB", "1.1 МБ"},  // 1.05000019 MB
        {1'073'741'823, "1024.0 MB", "1024.0 МБ"},
        {1'073'741'824, "1.0 GB", "1.0 ГБ"},
        {10'736'344'498'176, "9999.0 GB", "9999.0 ГБ"},
        {std::numeric_limits<std::int64_t>::max(), "8589934592.0 GB", "8589934592.0 ГБ"},
        {-5, "0 KB", "0 КБ"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatTrafficBytes(english(), c.value), QString::fromUtf8(c.english)) << c.value;
        EXPECT_EQ(formatTrafficBytes(russian(), c.value), QString::fromUtf8(c.russian)) << c.value;
    }
}

TEST(TrafficFormat, SpeedsAtEveryBoundaryInBothLanguages) {
    const TextCase cases[] = {
        {0, "0 kbit/s", "0 кбит/с"},
        {62, "0 kbit/s", "0 кбит/с"},      // 496 bit/s
        {63, "1 kbit/s", "1 кбит/с"},      // 504 bit/s
        {124'999, "1000 kbit/s", "1000 кбит/с"},  // 999.992 kbit/s, still below 1 Mbit/s
        {125'000, "1.0 Mbit/s", "1.0 Мбит/с"},
        {131'250, "1.1 Mbit/s", "1.1 Мбит/с"},    // 1.05 exactly: up
        {1'249'999, "10.0 Mbit/s", "10.0 Мбит/с"},  // 9.999992 keeps its decimal
        {1'250'000, "10 Mbit/s", "10 Мбит/с"},
        {1'312'500, "11 Mbit/s", "11 Мбит/с"},    // 10.5 exactly: up
        {1'249'900'000, "9999 Mbit/s", "9999 Мбит/с"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatTrafficSpeed(english(), c.value), QString::fromUtf8(c.english)) << c.value;
        EXPECT_EQ(formatTrafficSpeed(russian(), c.value), QString::fromUtf8(c.russian)) << c.value;
    }
    EXPECT_EQ(formatTrafficSpeed(english(), std::nullopt), QStringLiteral("—"));
    EXPECT_EQ(formatTrafficSpeed(russian(), std::nullopt), QStringLiteral("—"));
}

TEST(TrafficFormat, NeverThroughTheProcessLocale) {
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    EXPECT_EQ(formatTrafficBytes(russian(), 1'101'005), QStringLiteral("1.1 МБ"));
    EXPECT_EQ(formatTrafficSpeed(russian(), 1'249'900'000), QStringLiteral("9999 Мбит/с"));
    EXPECT_EQ(trafficChartYAxis(512, russian(), 0, 100).labels.at(0), QStringLiteral("6 кбит/с"));
    QLocale::setDefault(before);
}

TEST(TrafficChartMath, NiceAxisSteps) {
    const std::pair<double, double> cases[] = {
        {0, 1},       {-3, 1},       {std::nan(""), 1},     {std::numeric_limits<double>::infinity(), 1},
        {1, 1},       {1.0001, 2},   {2, 2},                {2.1, 2.5},
        {2.5, 2.5},   {2.6, 5},      {5, 5},                {5.1, 10},  // the next power of ten
        {9.99, 10},   {1365.33, 2000}, {2048, 2500},        {0.003, 0.005},
        {2796202.67, 5e6}, {22369621.3, 2.5e7},
    };
    for (const auto& [x, step] : cases) {
        EXPECT_DOUBLE_EQ(niceAxisStep(x), step) << x;
    }
}

TEST(TrafficChartMath, GridlinesThatFitTheirLabels) {
    // Label height 10: four lines need 48 of plot, three need 32.
    EXPECT_EQ(trafficChartYLineCount(10, 48), 4);
    EXPECT_EQ(trafficChartYLineCount(10, 47.9), 3);
    EXPECT_EQ(trafficChartYLineCount(10, 32), 3);
    EXPECT_EQ(trafficChartYLineCount(10, 31.9), 2);
    EXPECT_EQ(trafficChartYLineCount(0, 5), 4);
}

TEST(TrafficChartMath, YAxes) {
    struct Case {
        std::int64_t scale;
        double plotHeight;  // label height 10
        int lines;
        double top;
        std::vector<std::optional<QString>> labels;
    };
    const Case cases[] = {
        {512, 60, 4, 750, {"6 kbit/s", "4", "2", "0"}},
        {512, 40, 3, 625, {"5 kbit/s", "2.5", "0"}},
        {0, 60, 4, 750, {"6 kbit/s", "4", "2", "0"}},  // no scale reads as the least one
        {1'048'576, 60, 4, 1'875'000, {"15 Mbit/s", "10", "5", "0"}},
        {1'048'576, 40, 3, 1'250'000, {"10 Mbit/s", "5", "0"}},
        {8'388'608, 60, 4, 9'375'000, {"75 Mbit/s", "50", "25", "0"}},
        {16384, 40, 3, 25'000, {"200 kbit/s", "100", "0"}},
        {262144, 60, 4, 375'000, {"3 Mbit/s", "2", "1", "0"}},
        {512, 15, 2, 625, {"5 kbit/s", std::nullopt}},  // lower than one label gap: the top alone
        {512, 16, 2, 625, {"5 kbit/s", "0"}},
    };
    for (const auto& c : cases) {
        const TrafficChartYAxis axis = trafficChartYAxis(c.scale, english(), 10, c.plotHeight);
        EXPECT_EQ(axis.lineCount, c.lines) << c.scale << " " << c.plotHeight;
        EXPECT_DOUBLE_EQ(axis.topBytesPerSecond, c.top) << c.scale << " " << c.plotHeight;
        EXPECT_EQ(axis.labels, QList<std::optional<QString>>(c.labels.begin(), c.labels.end()))
            << c.scale << " " << c.plotHeight;
    }
    EXPECT_EQ(trafficChartYAxis(1'048'576, russian(), 10, 60).labels.at(0), QStringLiteral("15 Мбит/с"));
    EXPECT_EQ(trafficChartYAxis(512, russian(), 10, 40).labels.at(1), QStringLiteral("2.5"));
}

TEST(TrafficChartMath, PanelHeight) {
    EXPECT_DOUBLE_EQ(trafficChartPanelHeight(true, 1, 1000), 84);
    EXPECT_DOUBLE_EQ(trafficChartPanelHeight(true, 1.5, 1000), 126);
    EXPECT_DOUBLE_EQ(trafficChartPanelHeight(false, 1, 500), 150);
    EXPECT_DOUBLE_EQ(trafficChartPanelHeight(false, 1, 200), 84);   // clamped up
    EXPECT_DOUBLE_EQ(trafficChartPanelHeight(false, 1, 2000), 240); // clamped down
    EXPECT_DOUBLE_EQ(trafficChartPanelHeight(false, 2, 300), 168);
    // Past 240 / 84 the bounds cross: the lower one wins.
    EXPECT_DOUBLE_EQ(trafficChartPanelHeight(false, 3, 2000), 252);
}

TEST(TrafficChartMath, ChartColoursFollowTheBrightness) {
    const ColorPalette palette = ColorPalette::builtIn();
    const AppTheme light = AppTheme::fromVariant(palette.light, Brightness::light);
    const AppTheme dark = AppTheme::fromVariant(palette.dark, Brightness::dark);
    EXPECT_EQ(trafficChartColors(light), (TrafficChartColors{Color::fromArgb(0xFF3384DE), light.conn.connecting}));
    EXPECT_EQ(trafficChartColors(dark), (TrafficChartColors{Color::fromArgb(0xFF5BA4F5), dark.conn.connecting}));
}

TEST(TrafficChartMath, TimeTicksPerWindow) {
    // Every character 7 wide: "HH:mm" is 35, "HH:mm:ss" 56; the plot is 500 wide from x 40.
    const TrafficLabelWidth width = [](const QString& text) { return 7.0 * text.size(); };
    const Timestamp start = Timestamp::fromSeconds(1'700'000'000);
    struct Case {
        int minutes;
        double plotWidth;
        int ticks;
        TrafficTimeFormat format;
    };
    const Case cases[] = {
        {1, 500, 5, TrafficTimeFormat::hms},  // 15 s apart, 125 ≥ 89.6
        {1, 300, 4, TrafficTimeFormat::hms},  // 75 < 89.6 at 5; 100 at 4 (20 s)
        {1, 200, 3, TrafficTimeFormat::hms},  // 30 s apart
        {1, 100, 2, TrafficTimeFormat::hm},   // 60 s apart: seconds dropped
        {1, 10, 2, TrafficTimeFormat::hm},    // never fewer than two
        {5, 500, 5, TrafficTimeFormat::hm},
        {10, 500, 5, TrafficTimeFormat::hm},
        {30, 120, 3, TrafficTimeFormat::hm},  // 35-wide labels: 30 < 56 at 5, 40 < 56 at 4
    };
    for (const auto& c : cases) {
        const TrafficTimeAxis axis = trafficChartTimeAxis(english(), start, c.minutes, 40, c.plotWidth, width);
        ASSERT_EQ(axis.ticks.size(), c.ticks) << c.minutes << " " << c.plotWidth;
        EXPECT_EQ(axis.format, c.format) << c.minutes << " " << c.plotWidth;
        const std::int64_t windowMicros = c.minutes * 60LL * 1'000'000;
        for (int i = 0; i < c.ticks; ++i) {
            const auto& tick = axis.ticks.at(i);
            EXPECT_EQ(tick.time, start.plusMicros(windowMicros * i / (c.ticks - 1)));
            EXPECT_DOUBLE_EQ(tick.x, 40 + i * c.plotWidth / (c.ticks - 1));
            EXPECT_EQ(tick.label, trafficTimeLabel(english(), tick.time, c.format));
            EXPECT_EQ(tick.label.size(), c.format == TrafficTimeFormat::hm ? 5 : 8);
        }
    }
    // The clock reads alike in both languages.
    const auto ru = trafficChartTimeAxis(russian(), start, 1, 40, 500, width);
    const auto en = trafficChartTimeAxis(english(), start, 1, 40, 500, width);
    EXPECT_EQ(ru.ticks, en.ticks);
}

TEST(HomeSessionStatsLayout, WidestValuesInBothLanguages) {
    EXPECT_EQ(homeStatWidestValues(english()),
              QStringList({"9999 Mbit/s", "10.0 Mbit/s", "1000 kbit/s", "9999.0 GB", "1024.0 MB", "1024 KB"}));
    EXPECT_EQ(homeStatWidestValues(russian()),
              QStringList({"9999 Мбит/с", "10.0 Мбит/с", "1000 кбит/с", "9999.0 ГБ", "1024.0 МБ", "1024 КБ"}));
}

TEST(HomeSessionStatsLayout, ColumnWidth) {
    // Each character half as wide as the font is high, so sizes and scales show in the widths.
    const TextWidthMeasure measure = [](const QString& text, const QFont& font) {
        return 0.5 * text.size() * font.pixelSize() + 0.25;
    };
    QFont label;
    label.setPixelSize(9);
    QFont value;
    value.setPixelSize(10);
    const QStringList shortTexts = {"a"};
    // Short texts: the floor of 114 s.
    EXPECT_DOUBLE_EQ(homeStatColumnWidth(label, shortTexts, std::nullopt, value, shortTexts, 1, measure), 114);
    EXPECT_DOUBLE_EQ(homeStatColumnWidth(label, shortTexts, 2, value, shortTexts, 2, measure), 228);
    // Values: 20 characters at 10 px = 100.25, rounded up to 101, plus 30.
    const QStringList longValue = {"12345678901234567890", "1"};
    EXPECT_DOUBLE_EQ(homeStatColumnWidth(label, shortTexts, 1, value, longValue, 1, measure), 131);
    // At text scale 1.5 the value font is 15 px: 150.25 → 151, plus 30 × 1.5.
    EXPECT_DOUBLE_EQ(homeStatColumnWidth(label, shortTexts, 1.5, value, longValue, 1.5, measure), 196);
    // Labels: 30 characters at 9 px = 135.25 → 136, plus the 9 s icon and the unscaled 4.
    const QStringList longLabel = {QString(30, QLatin1Char('x'))};
    EXPECT_DOUBLE_EQ(homeStatColumnWidth(label, longLabel, 1, value, shortTexts, 1, measure), 149);
    // At scale 2 the label font is 18 px: 270.25 → 271, plus 18 and 4.
    EXPECT_DOUBLE_EQ(homeStatColumnWidth(label, longLabel, 2, value, shortTexts, 2, measure), 293);
}

TEST(HomeSessionStatsLayout, GridAndTwoColumns) {
    EXPECT_TRUE(homeStatsAreGrid(599.9));
    EXPECT_FALSE(homeStatsAreGrid(600));
    EXPECT_DOUBLE_EQ(homeSessionStatsWidth(120, false, 1.5), 120);
    EXPECT_DOUBLE_EQ(homeSessionStatsWidth(120, true, 1.5), 264);
    EXPECT_TRUE(homeStatsFitTwoColumns(256, 120, 1));
    EXPECT_FALSE(homeStatsFitTwoColumns(255.9, 120, 1));
}

} // namespace
} // namespace tarvel
