/*
 * Checks the arithmetic of Color: blending, compositing, WCAG contrast and the way to HSL and
 * back. Channels are doubles from 0 to 1 with alpha first, so fractions are compared directly,
 * while comparisons through argb() see values rounded to 8 bits.
 */
#include "color/color.h"
#include "color/hsl.h"

#include <gtest/gtest.h>

using namespace tarvel;

TEST(ColorTest, LerpKeepsFractionsAndClamps) {
    const Color black = Color::fromArgb(0xFF000000);
    const Color white = Color::fromArgb(0xFFFFFFFF);
    const Color third = Color::lerp(black, white, 1.0 / 3);
    EXPECT_DOUBLE_EQ(third.r, 1.0 / 3);
    EXPECT_DOUBLE_EQ(third.a, 1.0);
    EXPECT_EQ(Color::lerp(black, white, 1.5), white);
    EXPECT_EQ(Color::lerp(black, white, -0.5), black);
    // 0.75 of 255 is 191.25, which rounds to 191 or 0xBF.
    EXPECT_EQ(white.deepen(0.25).argb(), 0xFFBFBFBFu);
    // Half of 255 is 127.5 and rounds up to 128, hence 0x80.
    EXPECT_EQ(white.withAlpha(0.5).argb(), 0x80FFFFFFu);
}

TEST(ColorTest, CompositesSourceOver) {
    const Color card = Color::fromArgb(0xFF1A1816);
    // A fully transparent colour leaves the background itself, not the transparent colour.
    EXPECT_EQ(Color::fromArgb(0x00FF0000).over(card), card);
    // Only nothing over nothing is transparent.
    EXPECT_EQ(Color::fromArgb(0x00FF0000).over(Color::fromArgb(0x00000000)), Color{});
    EXPECT_EQ(Color::fromArgb(0xFF102030).over(card).argb(), 0xFF102030u);
    const Color half = Color::fromArgb(0xFFFFFFFF).withAlpha(0.5).over(Color::fromArgb(0xFF000000));
    EXPECT_DOUBLE_EQ(half.r, 0.5);
    // Translucent over translucent: out alpha 0.75, channels weighted by the alphas.
    const Color both = Color{0.5, 1, 0, 0}.over(Color{0.5, 0, 0, 1});
    EXPECT_DOUBLE_EQ(both.a, 0.75);
    // Red weighs 0.5 and blue 0.5 * (1 - 0.5) = 0.25; divided by the out alpha of 0.75 they give
    // 2/3 and 1/3.
    EXPECT_DOUBLE_EQ(both.r, 2.0 / 3);
    EXPECT_DOUBLE_EQ(both.b, 1.0 / 3);
}

TEST(ColorTest, WcagLuminanceAndContrast) {
    // The largest possible ratio: (1 + 0.05) / (0 + 0.05) = 21.
    EXPECT_DOUBLE_EQ(contrastRatio(Color::fromArgb(0xFF000000), Color::fromArgb(0xFFFFFFFF)), 21.0);
    EXPECT_DOUBLE_EQ(contrastRatio(Color::fromArgb(0xFF777777), Color::fromArgb(0xFF777777)), 1.0);
    // 0.03928 is the linear segment's end: 10/255 is below it, 11/255 above.
    EXPECT_DOUBLE_EQ((Color{1, 10 / 255.0, 0, 0}.relativeLuminance()), 0.2126 * (10 / 255.0) / 12.92);
    EXPECT_NEAR(Color::fromArgb(0xFF767676).relativeLuminance(), 0.1812, 1e-4);
    // 1.05 / (0.1812 + 0.05) is about 4.54.
    EXPECT_NEAR(contrastRatio(Color::fromArgb(0xFF767676), Color::fromArgb(0xFFFFFFFF)), 4.54, 0.01);
}

TEST(ColorTest, HslRoundTrips) {
    const struct {
        std::uint32_t argb;
        double hue, saturation, lightness;
    } cases[] = {
        {0xFFFF0000, 0, 1, 0.5},
        {0xFF00FF00, 120, 1, 0.5},
        {0xFF0000FF, 240, 1, 0.5},
        {0xFFFF00FF, 300, 1, 0.5},
        {0xFF808080, 0, 0, 128 / 255.0},
        {0xFF7FC9A0, 146.76, 0.4066, 0.6431},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argb);
        // For 0xFF7FC9A0 the channels are 127, 201 and 160. Lightness is (201 + 127) / 2 / 255 =
        // 0.6431, saturation 74 / 182 = 0.4066, and hue 60 * (2 + 33 / 74) = 146.76.
        const Hsl hsl = Hsl::fromColor(Color::fromArgb(c.argb));
        EXPECT_NEAR(hsl.hue, c.hue, 0.01);
        EXPECT_NEAR(hsl.saturation, c.saturation, 1e-4);
        EXPECT_NEAR(hsl.lightness, c.lightness, 1e-4);
        EXPECT_EQ(hsl.toColor().argb(), c.argb);
    }
}
