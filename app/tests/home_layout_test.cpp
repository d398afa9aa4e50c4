// Where the home screen puts its parts, as one pure function of the screen's size, the scale and
// the session: the named boundaries of short and compact windows, the fit of the statistics
// beside the button, the traffic section's place and the hero area's paddings.

#include "ui/home/home_layout.h"
#include "ui/home/home_session_stats_fit.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace tarvel {
namespace {

HomeLayoutInputs inputs(double width, double height) {
    HomeLayoutInputs in;
    in.width = width;
    in.height = height;
    // Well under the 242 that still fits beside the button at 700 by 500; tests about the fit
    // overwrite it.
    in.statsWidth = 120;
    return in;
}

HomeLayoutInputs connected(HomeLayoutInputs in) {
    in.connected = true;
    in.hasSessionStart = true;
    return in;
}

// The boundary follows from a centred button: (700 - 168) / 2 leaves 266 on each side, and a gap
// of 24 leaves 242 for the statistics. One unit more moves them under the button.
TEST(HomeLayout, SevenHundredByFiveHundredIsShortWithTheSmallestButton) {
    HomeLayoutInputs in = connected(inputs(700, 500));
    in.statsWidth = 242;
    HomeLayout out = homeLayout(in);
    EXPECT_TRUE(out.isShort);
    EXPECT_FALSE(out.compact);
    EXPECT_EQ(out.heroSize, 168);
    EXPECT_TRUE(out.overlayFits);
    EXPECT_FALSE(out.statsUnderButton);
    // Beside the corner's statistics the line keeps clear of them.
    ASSERT_TRUE(out.subLabelMaxWidth);
    // This gives 168, the same as the button's size here, because the corner's width and gap are
    // taken off both sides to keep the line centred.
    EXPECT_EQ(*out.subLabelMaxWidth, 700 - 2 * (242 + 24));
    in.statsWidth = 243;
    out = homeLayout(in);
    EXPECT_FALSE(out.overlayFits);
    EXPECT_TRUE(out.statsUnderButton);
    EXPECT_TRUE(out.sectionStats);
    // With nothing in the corner to avoid, the limit is absent rather than set to some large
    // width.
    EXPECT_FALSE(out.subLabelMaxWidth);
    EXPECT_EQ(homeSessionStatsFitOverlay(QSizeF(700, 500), 1, 242), true);
}

// The expected sizes match 0.3 of the height held between bounds. At text scale 1, 620 gives 186,
// 627 gives 188.1 and is capped at 188, and 500 gives 150 and is raised to 168. At scale 2 the cap
// is 300, so 900 gives 270. Shortness depends on the text scale too: 900 is short at scale 2,
// while 400 is not at 0.5.
TEST(HomeLayout, TheButtonGrowsWithTheHeightAndTheTextScaleWithinItsBounds) {
    struct Case {
        double textScale;
        double height;
        double hero;
        bool isShort;
    };
    const std::vector<Case> cases = {
        {1, 500, 168, true}, {1, 620, 186, true}, {1, 627, 188, false}, {1, 2000, 188, false},
        {2, 900, 270, true}, {2, 1300, 300, false}, {0.5, 400, 168, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.textScale << " " << c.height);
        HomeLayoutInputs in = inputs(800, c.height);
        in.textScale = c.textScale;
        const HomeLayout out = homeLayout(in);
        EXPECT_DOUBLE_EQ(out.heroSize, c.hero);
        EXPECT_EQ(out.isShort, c.isShort);
        // A window that is not short always has room for the statistics.
        if (!c.isShort) {
            // Far wider than the 800 window, so the fit cannot come from the width here. The input
            // is also not connected, which does not affect this answer.
            in.statsWidth = 5000;
            EXPECT_TRUE(homeLayout(in).overlayFits);
        }
    }
}

// A visible chart goes into the column below a width of 648, whatever the height or failure.
// Otherwise a connected session has the section below unless the window is short and shows a
// failure. When disconnected, only a compact window that is not short reserves the place.
TEST(HomeLayout, TheTrafficSectionKeepsItsPlaceDropsOrMovesIntoTheColumn) {
    struct Case {
        const char* name;
        double width;
        double height;
        bool connected;
        bool chart;
        bool failure;
        bool below;
        // Equals the connected flag in every row, even where a failure drops the section, so it
        // does not tell by itself that the section is placed anywhere.
        bool seen;
        bool inColumn;
    };
    const std::vector<Case> cases = {
        {"compact, not short, disconnected: the place is kept", 500, 800, false, false, false, true, false, false},
        {"compact and short, disconnected: no section", 500, 500, false, false, false, false, false, false},
        {"wide, disconnected: no section", 800, 800, false, false, false, false, false, false},
        {"connected: the section below", 800, 800, true, false, false, true, true, false},
        {"short with a failure: dropped", 800, 500, true, false, true, false, true, false},
        {"not short with a failure: kept", 800, 800, true, false, true, true, true, false},
        {"chart on a narrow screen: in the column", 647, 800, true, true, false, false, true, true},
        {"chart from 648: below", 648, 800, true, true, false, true, true, false},
        {"chart in the column even when short with a failure", 500, 500, true, true, true, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HomeLayoutInputs in = inputs(c.width, c.height);
        // Set without hasSessionStart, so these placements must not depend on a known session
        // start.
        in.connected = c.connected;
        in.chartVisible = c.chart;
        in.failure = c.failure;
        const HomeLayout out = homeLayout(in);
        EXPECT_EQ(out.sectionBelow, c.below);
        EXPECT_EQ(out.sectionSeen, c.seen);
        EXPECT_EQ(out.chartInColumn, c.inColumn);
        EXPECT_EQ(out.labelAbove, c.chart);
    }
}

// Compact swaps the two paddings, from 32 and 24 to 24 and 32. Room for the top label replaces the
// compact top padding with 16 + 20 * 1.5 = 46, but changes nothing when wide. The column is
// anchored at the bottom only when compact and not short.
TEST(HomeLayout, PaddingsAndTheColumnsAnchorFollowCompactAndShort) {
    struct Case {
        const char* name;
        double width;
        double height;
        bool topLabelRoom;
        double top;
        double bottom;
        bool atBottom;
    };
    // Every ordered comparison with NaN is false, so a "less than" test for compact fails and the
    // wide values apply.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Case> cases = {
        {"wide", 800, 800, true, 32, 24, false},
        {"not a number counts as wide", nan, 800, false, 32, 24, false},
        {"compact", 599, 800, false, 24, 32, true},
        {"compact with the subscription's name and a failure", 599, 800, true, 16 + 20 * 1.5, 32, true},
        {"compact and short: from the top", 599, 500, false, 24, 32, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HomeLayoutInputs in = inputs(c.width, c.height);
        // The same for every row, which shows that the plain 24 and 32 paddings do not scale; only
        // the label's 20 does.
        in.uiScale = 1.5;
        in.topLabelRoom = c.topLabelRoom;
        const HomeLayout out = homeLayout(in);
        EXPECT_DOUBLE_EQ(out.heroTopPadding, c.top);
        EXPECT_DOUBLE_EQ(out.heroBottomPadding, c.bottom);
        EXPECT_EQ(out.heroAtBottom, c.atBottom);
    }
}

TEST(HomeLayout, TheStatisticsStandUnderTheButtonOnlyWithoutTheChart) {
    HomeLayoutInputs in = connected(inputs(700, 500));
    // Over the 242 that fits at this size, so the statistics cannot stay in the corner.
    in.statsWidth = 400;
    EXPECT_TRUE(homeLayout(in).statsUnderButton);
    in.chartVisible = true;
    EXPECT_FALSE(homeLayout(in).statsUnderButton);
    EXPECT_TRUE(homeLayout(in).sectionStats);
    in.chartVisible = false;
    // The session start stays set from connected(), so clearing this flag alone must be enough to
    // remove the statistics.
    in.connected = false;
    EXPECT_FALSE(homeLayout(in).statsUnderButton);
}

} // namespace
} // namespace tarvel
