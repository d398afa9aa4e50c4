#include "ui/home/home_session_stats_fit.h"
#include "ui/home/session_uptime_badge.h"
#include "ui/shell/list_insets.h"
#include "ui/shell/nav_layout.h"

#include "test_support/async.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tarvel {
namespace {

// Every character 10 wide at pixel size 10: widths follow the font size, so the scaler shows.
double tenPerCharacter(const QString& text, const QFont& font) {
    // QFont::pixelSize is -1 for a font sized in points, so the expected widths hold only while
    // the measured code sets its size in pixels. "Secured" is 7 × 10 = 70, or 140 under a scaler
    // of 2.
    return text.size() * font.pixelSize();
}

const TextStyle kLabel{.size = 10, .weight = 500};

// The scale multiplies the padding and both bounds but not the measured text: at 1.2 the nine
// letters stay 90 wide while 35 becomes 42. The scaler does the opposite and changes only the
// text: 90 × 1.5 + 35 = 170, cut to 148.
TEST(NavRailWidth, ClampsTheWidestLabelPlusPaddingBetweenNarrowAndWide) {
    struct Case {
        QStringList labels;
        std::optional<double> scaler;
        double scale;
        double width;
    };
    const Case cases[] = {
        {{"Home", "Subs", "Set"}, std::nullopt, 1, 98},               // 40 + 35 is below 98
        {{}, std::nullopt, 1, 98},                                     // no labels: widest 0
        {{"Connect", "Subscriptions", "Settings"}, std::nullopt, 1, 148}, // 130 + 35 above 148
        {{"Connect", "Subscriptions1"}, 1.0, 1, 148},
        {{"Subscript"}, std::nullopt, 1, 125},                        // 90 + 35 in between
        {{"Subscript"}, 1.5, 1, 148},                                  // the scaler widens the text
        {{"Sub"}, std::nullopt, 2, 196},                               // bounds scale too: 98 × 2
        {{"Subscript"}, std::nullopt, 1.2, 132},                       // 90 + 42
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.labels.join(",").toStdString());
        EXPECT_DOUBLE_EQ(navRailWidthFor(c.labels, c.scaler, kLabel, c.scale, tenPerCharacter), c.width);
    }
}

// The style asks for weight 500, yet the width must be taken at 600, so that a label drawn bolder
// still fits the rail.
TEST(NavRailWidth, MeasuresTheLabelsAtWeight600) {
    int seenWeight = 0;
    const auto measure = [&](const QString& text, const QFont& font) {
        seenWeight = font.weight();
        return 10.0 * text.size();
    };
    (void)navRailWidthFor({"Connect"}, std::nullopt, kLabel, 1, measure);
    EXPECT_EQ(seenWeight, 600);
}

// Without the last argument the real font measurement runs. Glyph widths then depend on the font,
// so only labels that land clearly on one of the two bounds are used.
TEST(NavRailWidth, RealFontsGiveTheNarrowRailForShortLabelsAndTheWideOneForLongLabels) {
    const TextStyle labelMedium{.size = 12, .weight = 500};
    EXPECT_DOUBLE_EQ(navRailWidthFor({"A", "B", "C"}, std::nullopt, labelMedium, 1), 98);
    EXPECT_DOUBLE_EQ(navRailWidthFor({"Subscriptions and everything else"}, std::nullopt, labelMedium, 1), 148);
}

TEST(WidestWord, TakesTheWidestPieceBetweenRunsOfWhiteSpace) {
    struct Case {
        QString text;
        double width;
    };
    const Case cases[] = {
        {"", 0},
        {"   \t\n ", 0},
        {"Secured", 70},
        {"The server is not answering", 90},
        {"  a\u00A0bb\tcccc  ", 40},   // a no-break space splits like any white space
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_DOUBLE_EQ(widestWordWidth(c.text, kLabel, std::nullopt, tenPerCharacter), c.width);
    }
    // The scaler reaches the font before measuring: 7 × 20 = 140.
    EXPECT_DOUBLE_EQ(widestWordWidth("Secured", kLabel, 2.0, tenPerCharacter), 140);
}

// A word that is too long gets the ratio of available to needed width, less two per cent, and
// never below 0.8. For 50 of 100 that is 0.49, raised to 0.8. A width that is zero, negative,
// infinite or not a number gives 1, so no such value reaches a font size.
TEST(RailStatusFontScale, ShrinksALongWordToFourFifthsAtMost) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double available;
        double needed;
        double scale;
    };
    const Case cases[] = {
        {100, 80, 1},      // fits
        {100, 100, 1},     // exactly fits
        {inf, 500, 1},
        {nan, 500, 1},
        {0, 500, 1},
        {-5, 500, 1},
        {100, 0, 1},
        {90, 100, 0.882},  // 0.9 × 0.98
        {50, 100, 0.8},    // floor
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.available << " for " << c.needed);
        EXPECT_NEAR(railStatusFontScale(c.available, c.needed), c.scale, 1e-9);
    }
}

TEST(SelectedNavIndex, FindsTheDestinationOrFallsBackToTheFirst) {
    const std::vector<NavId> all{NavId::home, NavId::subscriptions, NavId::settings};
    EXPECT_EQ(selectedNavIndex(all, NavId::home), 0);
    EXPECT_EQ(selectedNavIndex(all, NavId::settings), 2);
    // The wanted destination is not in this list, so the first index is returned rather than -1.
    EXPECT_EQ(selectedNavIndex({NavId::home, NavId::subscriptions}, NavId::settings), 0);
}

// Only safeBottom is added to a list's bottom padding: 34 + 8 = 42, with viewBottom at 300 making
// no difference.
TEST(ListInsets, ClearTheBottomSystemBarAndKeepTheSidesAndTop) {
    EXPECT_EQ(listInsetsClearingSystemBars(16, 34, 8), (EdgeInsets{16, 8, 16, 42}));
    EXPECT_EQ(listInsetsOf(MediaInsets{.safeBottom = 34, .viewBottom = 300}, 16, 8), (EdgeInsets{16, 8, 16, 42}));
    // A desktop window has no bars: the given paddings alone.
    EXPECT_EQ(listInsetsOf(MediaInsets{}, 12, 4), (EdgeInsets{12, 4, 12, 4}));
    EXPECT_EQ(listInsetsOf(MediaInsets{}), (EdgeInsets{}));

    // A docked bottom takes the larger of the two values, not their sum.
    EXPECT_DOUBLE_EQ(dockedBottomInsetOf({.safeBottom = 34, .viewBottom = 300}), 300);
    EXPECT_DOUBLE_EQ(dockedBottomInsetOf({.safeBottom = 34, .viewBottom = 0}), 34);

    ListInsets forQml;
    forQml.setMedia({.safeBottom = 20, .viewBottom = 250});
    EXPECT_DOUBLE_EQ(forQml.safeBottom(), 20);
    EXPECT_DOUBLE_EQ(forQml.dockedBottom(), 250);
    // A missing key in the map would read as 0, so each side is compared with a number other than
    // 0.
    const QVariantMap map = forQml.clearingSystemBars(16, forQml.safeBottom(), 8);
    EXPECT_EQ(map["left"].toDouble(), 16);
    EXPECT_EQ(map["top"].toDouble(), 8);
    EXPECT_EQ(map["right"].toDouble(), 16);
    EXPECT_EQ(map["bottom"].toDouble(), 28);
}

TEST(HomeSessionStatsFit, ShortWindowsFitOnlyWhenTheSideOfTheButtonTakesTheStatistics) {
    struct Case {
        QSizeF size;
        double textScale;
        double statsWidth;
        bool fits;
    };
    const Case cases[] = {
        {{700, 500}, 1, 242, true},      // short: 150 below 188; hero 168; (700 − 168) / 2 − 24 = 242
        {{700, 500}, 1, 242.5, false},
        {{400, 700}, 1, 1000, true},     // not short (210): always fits
        {{400, 640}, 1, 1000, true},     // 192: not short
        {{1000, 700}, 1.5, 200, true},   // short at scale 1.5 (210 < 282); hero 210; 371 ≥ 200
        {{1000, 700}, 1.5, 372, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.width() << "x" << c.size.height() << " @" << c.textScale);
        EXPECT_EQ(homeSessionStatsFitOverlay(c.size, c.textScale, c.statsWidth), c.fits);
    }
    // Three tenths of the height would be 150 here, so the lower bound of 168 applies. At 2000
    // high the upper bounds apply: 188 at scale 1, and 300 at scale 2 rather than the doubled 376.
    EXPECT_DOUBLE_EQ(homeHeroSize(1, 500), 168);
    EXPECT_DOUBLE_EQ(homeHeroSize(1, 2000), 188);
    EXPECT_DOUBLE_EQ(homeHeroSize(2, 2000), 300);
}

TEST(SessionUptime, FormatsHoursMinutesAndSecondsWithoutWrappingTheHours) {
    const Timestamp start = Timestamp::fromSeconds(1'700'000'000);
    const auto after = [&](std::int64_t seconds) { return Timestamp::fromMicros(start.micros() + seconds * 1'000'000); };
    EXPECT_EQ(formatSessionUptime(start, after(25 * 3600 + 3 * 60 + 7)), "25:03:07");
    EXPECT_EQ(formatSessionUptime(start, after(5)), "00:00:05");
    EXPECT_EQ(formatSessionUptime(start, after(100 * 3600)), "100:00:00");
    // Part of a second is dropped, not rounded up. A start later than now, as in the next check,
    // reads as zero instead of a negative time.
    EXPECT_EQ(formatSessionUptime(start, Timestamp::fromMicros(start.micros() + 999'999)), "00:00:00");
    EXPECT_EQ(formatSessionUptime(start, after(-30)), "00:00:00");
}

TEST(SessionUptime, TicksEverySecondOnTheClockUntilDestroyed) {
    auto clock = std::make_shared<FakeClock>();
    // The start lies 59 seconds back, so the first tick also carries the seconds over into the
    // minutes.
    auto uptime = std::make_unique<SessionUptime>(Timestamp::fromMicros(clock->now().micros() - 59'000'000), clock);
    EXPECT_EQ(uptime->text(), "00:00:59");
    clock->advance(std::chrono::seconds(1));
    EXPECT_EQ(uptime->text(), "00:01:00");
    clock->advance(std::chrono::milliseconds(500));
    EXPECT_EQ(uptime->text(), "00:01:00");
    // One timer is waiting after several ticks, so they do not pile up. Destroying the object must
    // cancel it, because the clock lives on and would otherwise call into freed memory.
    EXPECT_EQ(clock->pendingTimers(), 1u);
    uptime.reset();
    EXPECT_EQ(clock->pendingTimers(), 0u);
}

} // namespace
} // namespace tarvel
