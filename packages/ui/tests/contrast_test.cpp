/*
 * Checks the rules by which the theme derives colours and sizes: the search for a readable colour,
 * the brand power colour in a light theme, the connection tones, the dialog limits and the
 * navigation breakpoint. readableOn moves from a start colour toward a target and is judged by the
 * helper worst, which measures contrast independently of the search. The remaining tests compare
 * results with plain formulas or worked numbers.
 */
#include "color/hsl.h"
#include "theme/conn_colors.h"
#include "theme/contrast.h"
#include "theme/layout_tokens.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace tarvel;

namespace {
const Color kWhite = Color::fromArgb(0xFFFFFFFF);
const Color kBlack = Color::fromArgb(0xFF000000);
const Color kGrey = Color::fromArgb(0xFF808080);

// Gives the lowest contrast of c over the backgrounds. A translucent c is first laid over each
// one, so the colour measured is the one seen. The start of 100 lies above the highest possible
// ratio, 21, so the first background replaces it; an empty list would return 100.
double worst(const Color& c, const std::vector<Color>& backgrounds) {
    double w = 100;
    for (const Color& b : backgrounds) w = std::min(w, contrastRatio(c.over(b), b));
    return w;
}
} // namespace

TEST(ReadableOnTest, KeepsAStartThatAlreadyPasses) {
    const std::vector<Color> backgrounds{Color::fromArgb(0xFF1A1816), Color::fromArgb(0xFF0C0B0A)};
    const Color start = Color::fromArgb(0xFFF0C79B);
    EXPECT_EQ(readableOn(start, kBlack, backgrounds), start);
}

TEST(ReadableOnTest, StopsAtTheFirstStepReachingTheThreshold) {
    const std::vector<Color> backgrounds{kGrey};
    const Color found = readableOn(kWhite, kBlack, backgrounds);
    // White on mid-grey is below 4.5 (3.95); the way toward black passes grey and reaches 4.5 on
    // the dark side, long before black.
    int step = -1;
    // Recovers which of the 50 steps was returned. The comparison is exact, so it relies on the
    // search computing its candidates with the same lerp at i / 50.0; a colour off that grid
    // leaves step at -1.
    for (int i = 0; i <= 50; ++i) {
        if (Color::lerp(kWhite, kBlack, i / 50.0) == found) step = i;
    }
    // Step 0 would be the start itself, and step - 1 below must not go negative.
    ASSERT_GT(step, 0);
    EXPECT_GE(worst(found, backgrounds), 4.5);
    EXPECT_LT(worst(Color::lerp(kWhite, kBlack, (step - 1) / 50.0), backgrounds), 4.5);
    EXPECT_NE(found, kBlack);
    // With several backgrounds the worst one decides.
    const std::vector<Color> two{Color::fromArgb(0xFFFFFFFF), Color::fromArgb(0xFFC0C0C0)};
    const Color both = readableOn(kGrey, kBlack, two);
    EXPECT_GE(worst(both, two), 4.5);
    // With white as the only background the search may stop sooner, at a colour that fails on the
    // darker 0xFFC0C0C0. This shows that the second background made a difference above.
    EXPECT_LT(contrastRatio(readableOn(kGrey, kBlack, std::vector<Color>{kWhite}), Color::fromArgb(0xFFC0C0C0)), 4.5);
}

TEST(ReadableOnTest, GivesTheEarliestBestWhenNothingPasses) {
    // Toward the background itself every step only loses contrast: the start stays best.
    const Color start = Color::fromArgb(0xFF9A9A9A);
    EXPECT_EQ(readableOn(start, kGrey, std::vector<Color>{kGrey}), start);
    // From the background toward a colour that cannot reach 4.5: the last (highest) step, and of
    // equal contrasts the earliest one (a fully transparent target only adds equal candidates).
    const Color mid = Color::fromArgb(0xFF707070);
    const Color toward = Color::fromArgb(0xFF909090);
    EXPECT_EQ(readableOn(mid, toward, std::vector<Color>{mid}), toward);
    const Color clear = Color::fromArgb(0x00000000);
    // Over grey each candidate looks like the grey, with a contrast of 1. Start and target differ
    // just in their hidden channels, so equality with clear shows that a tie keeps the first
    // candidate.
    EXPECT_EQ(readableOn(clear, Color::fromArgb(0x00FFFFFF), std::vector<Color>{kGrey}), clear);
}

TEST(BrandPowerTest, LightThemeDarkensAndSaturates) {
    const Color power = Color::fromArgb(0xFF7FC9A0);
    // In a dark theme the colour is returned as it is.
    EXPECT_EQ(resolveBrandPower(power, Brightness::dark), power);
    const Hsl before = Hsl::fromColor(power);
    const Hsl after = Hsl::fromColor(resolveBrandPower(power, Brightness::light));
    EXPECT_NEAR(after.hue, before.hue, 1e-9);
    // The expected numbers fit a factor of 0.52 for lightness and 2.15 for saturation: 0.6431 *
    // 0.52 = 0.334 and 0.4066 * 2.15 = 0.874.
    EXPECT_NEAR(after.lightness, 0.334, 0.001);
    EXPECT_NEAR(after.saturation, 0.874, 0.001);
    EXPECT_DOUBLE_EQ(resolveBrandPower(power, Brightness::light).a, 1.0);

    // Hsl is written as alpha, hue, saturation, lightness, but the two expected values come with
    // lightness first.
    const struct {
        Hsl in;
        double lightness, saturation;
    } clamps[] = {
        {{1, 200, 0.5, 0.9}, 0.44, 1.0},   // 0.468 clamped down; 1.075 clamped down
        {{1, 20, 0.4, 0.5}, 0.33, 0.86},   // 0.26 clamped up
        {{0.5, 0, 0.0, 0.6}, 0.33, 0.78},  // a grey gets the least saturation; alpha kept
    };
    for (const auto& c : clamps) {
        const Color out = resolveBrandPower(c.in.toColor(), Brightness::light);
        const Hsl hsl = Hsl::fromColor(out);
        EXPECT_NEAR(hsl.lightness, c.lightness, 1e-9);
        EXPECT_NEAR(hsl.saturation, c.saturation, 1e-9);
        EXPECT_DOUBLE_EQ(out.a, c.in.alpha);
    }
}

TEST(ConnColorsTest, ToneHelpers) {
    const Color warning = Color::fromArgb(0xFFF5A623);
    const Color card = Color::fromArgb(0xFF1A1816);
    // The tone is laid over the card at 16% or 12%, and as the card is opaque, so is the fill.
    EXPECT_EQ(ConnColors::toneFill(warning, card, true), warning.withAlpha(0.16).over(card));
    EXPECT_EQ(ConnColors::toneFill(warning, card, false), warning.withAlpha(0.12).over(card));
    EXPECT_EQ(ConnColors::toneInk(warning, true), Color::lerp(warning, kWhite, 0.55));
    EXPECT_EQ(ConnColors::toneInk(warning, false), Color::lerp(warning, kBlack, 0.35));
    // Just the third colour differs from black, so a helper reading the wrong field would give
    // another result.
    const ConnColors conn{kBlack, kBlack, warning, kBlack, kBlack};
    EXPECT_EQ(conn.warningFill(card, true), ConnColors::toneFill(warning, card, true));
    EXPECT_EQ(conn.warningInk(false), ConnColors::toneInk(warning, false));
    const ConnColors white{kWhite, kWhite, kWhite, kWhite, kWhite};
    // Without another set the colours stay as they are, whatever the fraction.
    EXPECT_EQ(conn.lerp(nullptr, 0.5), conn);
    EXPECT_EQ(conn.lerp(&white, 0.5).connected, Color::lerp(kBlack, kWhite, 0.5));
}

TEST(LayoutTokensTest, DialogLimitsAndNavigationBreakpoint) {
    EXPECT_EQ(dialogConstraintsFor(1.0), (DialogConstraints{280, 560}));
    const DialogConstraints scaled = dialogConstraintsFor(1.3);
    // 280 * 1.3 = 364 and 560 * 1.3 = 728: both limits grow with the scale.
    EXPECT_DOUBLE_EQ(scaled.minWidth, 364);
    EXPECT_DOUBLE_EQ(scaled.maxWidth, 728);
    EXPECT_EQ(navigationTypeForWidth(599.9), NavigationType::bottomBar);
    // The breakpoint itself already belongs to the rail.
    EXPECT_EQ(navigationTypeForWidth(600), NavigationType::rail);
    // Comparisons with NaN are false, so a test for a width below 600 lets NaN through to the
    // rail.
    EXPECT_EQ(navigationTypeForWidth(std::numeric_limits<double>::quiet_NaN()), NavigationType::rail);
    EXPECT_EQ(navigationTypeForWidth(0), NavigationType::bottomBar);
}
