/*
 * Checks how AppTheme turns a palette variant and a brightness into a full theme. Most expected
 * values are worked out from the same palette, the generated colour scheme and the contrast
 * helper, so the tests pin the rules of derivation more than single colours. The type scale and
 * the blend between two themes are checked on their own.
 */
#include "palette/color_palette.h"
#include "theme/app_theme.h"
#include "theme/contrast.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>

using namespace tarvel;

// Walks the scheme's field list, so a role that is neither overridden nor equal to the generated
// one fails under its own name.
TEST(AppThemeTest, SchemeOverridesExactlyFiveRoles) {
    for (const Brightness brightness : {Brightness::dark, Brightness::light}) {
        const PaletteVariant& v =
            brightness == Brightness::dark ? ColorPalette::builtIn().dark : ColorPalette::builtIn().light;
        const AppTheme theme = AppTheme::fromVariant(v, brightness);
        // The baseline grows from the same primary colour and brightness as the theme, so any
        // difference must come from an override.
        const ColorScheme generated = ColorScheme::tonalSpot(v.brand.primary, brightness);
        const std::map<std::string, Color> overrides{{"primary", v.brand.primary},     {"onPrimary", v.brand.onPrimary},
                                                     {"secondary", v.brand.secondary}, {"tertiary", v.brand.accent},
                                                     {"surface", v.surfaces.card}};
        for (const auto& field : ColorScheme::fields()) {
            const auto it = overrides.find(field.name);
            const Color expected = it == overrides.end() ? generated.*field.member : it->second;
            EXPECT_EQ(theme.scheme.*field.member, expected) << field.name;
            if (it != overrides.end()) {
                // Guards the check above: if the generator happened to give the palette's colour,
                // an override that was never applied would go unnoticed.
                EXPECT_NE(generated.*field.member, it->second) << field.name << " is overridden, not generated";
            }
        }
        EXPECT_EQ(theme.brightness, brightness);
        EXPECT_EQ(theme.canvas, v.bg);
        EXPECT_EQ(theme.divider, v.surfaces.hairline);
        EXPECT_EQ(theme.text.bodyMedium.color, theme.scheme.onSurface);
        EXPECT_EQ(theme.text.displayLarge.color, theme.scheme.onSurface);
    }
}

TEST(AppThemeTest, ExtensionsComeFromTheTokens) {
    const PaletteVariant& v = ColorPalette::builtIn().light;
    const AppTheme light = AppTheme::fromVariant(v, Brightness::light);
    EXPECT_EQ(light.conn, ConnColors::fromTokens(v.conn));
    EXPECT_EQ(light.surfaces.hairlineStrong, v.surfaces.hairlineStrong);
    EXPECT_EQ(light.mascot.spot, v.mascot.spot);
    // A fixed value, unlike its neighbours, which follow the palette; changing this colour means
    // changing the test.
    EXPECT_EQ(light.eye.irisMuted.argb(), 0xFF9A8E82u);
    EXPECT_EQ(light.brand.primaryHi, v.brand.primaryHi);
    EXPECT_EQ(light.brand.power, resolveBrandPower(v.brand.power, Brightness::light));
    // Shows that resolving really changes this token, so the line above could not pass with the
    // raw colour copied over.
    EXPECT_NE(light.brand.power, v.brand.power);
    // The variant's own darkness plays no part: the dark variant in a light theme is a light theme.
    const AppTheme odd = AppTheme::fromVariant(ColorPalette::builtIn().dark, Brightness::light);
    EXPECT_EQ(odd.brand.power, light.brand.power);
    EXPECT_EQ(odd.scheme.onSurface, light.scheme.onSurface);
}

// Repeats the derivation for both brightnesses, because several opacities and the choice of accent
// ink depend on it.
TEST(AppThemeTest, DerivedColoursAndButtonStates) {
    for (const Brightness brightness : {Brightness::dark, Brightness::light}) {
        const bool dark = brightness == Brightness::dark;
        // Adds the brightness to every failure message in this turn of the loop.
        SCOPED_TRACE(dark ? "dark" : "light");
        const PaletteVariant& v = dark ? ColorPalette::builtIn().dark : ColorPalette::builtIn().light;
        const AppTheme t = AppTheme::fromVariant(v, brightness);
        const ColorScheme& s = t.scheme;
        const Color card = v.surfaces.card;
        // The tint is the finished mix on the card, not the translucent primary itself.
        EXPECT_EQ(t.tint, s.primary.withAlpha(0.12).over(card));
        // Text on buttons must be readable on all three of these surfaces, while the light accent
        // ink is measured against the tint alone.
        const std::array<Color, 3> surfaces{s.surfaceContainerHigh, card, v.bg};
        const std::array<Color, 1> tint{t.tint};
        // The two cases differ in colour as well as in background: dark starts from the brighter
        // primaryHi, light from the scheme's primary.
        EXPECT_EQ(t.accentInk, dark ? readableOn(v.brand.primaryHi, s.onSurface, surfaces)
                                    : readableOn(s.primary, s.onSurface, tint));
        const ButtonColors& b = t.buttons;
        EXPECT_EQ(b.segmentedSelectedBackground, s.primary.withAlpha(dark ? 0.22 : 0.16).over(card));
        // Only the alpha counts for an unselected segment; its colour channels are left open.
        EXPECT_EQ(b.segmentedBackground.a, 0);
        EXPECT_EQ(b.segmentedSelectedForeground, s.onSurface);
        EXPECT_EQ(b.segmentedForeground, v.onSurfaceDim);
        EXPECT_EQ(b.segmentedSide, v.surfaces.hairlineStrong);
        EXPECT_EQ(b.filledBackground, s.primary);
        EXPECT_EQ(b.filledForeground, s.onPrimary);
        EXPECT_EQ(b.textForeground, readableOn(s.primary, s.onSurface, surfaces));
        EXPECT_EQ(b.textDisabledForeground, s.onSurface.withAlpha(0.38));
        for (const Color& overlay : {b.segmentedOverlay, b.textOverlay, b.outlinedOverlay}) {
            EXPECT_EQ(overlay, s.primary.withAlpha(0.08));
        }
        // In dark the whole value must equal a default Color, which is stricter than the alpha
        // check on the disabled background below.
        EXPECT_EQ(b.outlinedBackground, dark ? Color{} : t.tint);
        EXPECT_EQ(b.outlinedDisabledBackground.a, 0);
        EXPECT_EQ(b.outlinedForeground, t.accentInk);
        EXPECT_EQ(b.outlinedDisabledForeground, s.onSurface.withAlpha(0.38));
        // The outline is stronger in light, 0.58 against 0.40, but the disabled outline is the
        // same in both.
        EXPECT_EQ(b.outlinedSide, s.primary.withAlpha(dark ? 0.40 : 0.58));
        EXPECT_EQ(b.outlinedDisabledSide, s.primary.withAlpha(0.18));
    }
}

TEST(AppThemeTest, TypeScaleOf2021) {
    // Any colour would do here, as the test reads only the numbers.
    const TypeScale scale = TypeScale::material2021(Color::fromArgb(0xFF000000));
    EXPECT_EQ(TypeScale::fields().size(), 15u);
    EXPECT_EQ(scale.displayLarge.size, 57);
    EXPECT_EQ(scale.displayLarge.letterSpacing, -0.25);
    EXPECT_EQ(scale.bodyMedium.size, 14);
    // The height comes from a division, so it is compared within a few rounding steps; the values
    // around it are stored as written and must match exactly.
    EXPECT_DOUBLE_EQ(scale.bodyMedium.height, 20.0 / 14);
    EXPECT_EQ(scale.titleMedium.weight, 500);
    EXPECT_EQ(scale.labelSmall.size, 11);
}

// Blends the two built-in themes and checks both ends and the middle.
TEST(AppThemeTest, LerpMovesEveryColour) {
    const AppTheme dark = AppTheme::fromVariant(ColorPalette::builtIn().dark, Brightness::dark);
    const AppTheme light = AppTheme::fromVariant(ColorPalette::builtIn().light, Brightness::light);
    // At 0 and 1 the whole themes must be equal, not merely close, so a blend that rounds at its
    // ends fails here.
    EXPECT_EQ(AppTheme::lerp(dark, light, 0), dark);
    EXPECT_EQ(AppTheme::lerp(dark, light, 1), light);
    const AppTheme half = AppTheme::lerp(dark, light, 0.5);
    // The middle is sampled across the theme's nested groups, each against Color::lerp of the two
    // end colours.
    EXPECT_EQ(half.canvas, Color::lerp(dark.canvas, light.canvas, 0.5));
    EXPECT_EQ(half.eye.orbit, Color::lerp(dark.eye.orbit, light.eye.orbit, 0.5));
    EXPECT_EQ(half.buttons.filledForeground, Color::lerp(dark.buttons.filledForeground, light.buttons.filledForeground, 0.5));
    // The expected value comes from the schemes, not the text styles, so this also holds the text
    // colour to onSurface during a blend.
    EXPECT_EQ(half.text.bodySmall.color, Color::lerp(dark.scheme.onSurface, light.scheme.onSurface, 0.5));
}
