/*
 * Builds a full theme from a palette variant and blends two themes for a transition. Building
 * first generates a scheme from the brand primary, then puts the variant's own colours over some
 * roles, and derives the tint, the accent ink and the button colours from the result. That order
 * matters: each derived colour reads values set before it. Blending starts from a copy of one
 * theme and replaces its colours with interpolated ones.
 */
#include "theme/app_theme.h"

#include "theme/contrast.h"

#include <array>

namespace tarvel {

namespace {

const Color kTransparent{};

// Expects a scheme that already carries the variant's overrides, and the `tint` and `accentInk`
// derived from it.
ButtonColors buttonColors(const ColorScheme& s, const PaletteVariant& v, const Color& tint, const Color& accentInk,
                          bool dark) {
    const Color card = v.surfaces.card;
    const std::array<Color, 3> textBackgrounds{s.surfaceContainerHigh, card, v.bg};
    const Color disabledText = s.onSurface.withAlpha(0.38);
    const Color overlay = s.primary.withAlpha(0.08);
    ButtonColors b;
    // Composited over the card here, so the stored colour is the finished fill and not a
    // translucent wash like the overlays.
    b.segmentedSelectedBackground = s.primary.withAlpha(dark ? 0.22 : 0.16).over(card);
    b.segmentedBackground = kTransparent;
    b.segmentedSelectedForeground = s.onSurface;
    b.segmentedForeground = v.onSurfaceDim;
    b.segmentedOverlay = overlay;
    b.segmentedSide = v.surfaces.hairlineStrong;
    b.filledBackground = s.primary;
    b.filledForeground = s.onPrimary;
    // Text buttons have no fill of their own, so the label must read on whichever of the three
    // backgrounds lies behind it.
    b.textForeground = readableOn(s.primary, s.onSurface, textBackgrounds);
    b.textDisabledForeground = disabledText;
    b.textOverlay = overlay;
    // In the light theme the fill is the same tint that `accentInk` was tested against; in the
    // dark theme the surface behind shows through.
    b.outlinedBackground = dark ? kTransparent : tint;
    b.outlinedDisabledBackground = kTransparent;
    b.outlinedForeground = accentInk;
    b.outlinedDisabledForeground = disabledText;
    b.outlinedOverlay = overlay;
    b.outlinedSide = s.primary.withAlpha(dark ? 0.40 : 0.58);
    b.outlinedDisabledSide = s.primary.withAlpha(0.18);
    return b;
}

} // namespace

AppTheme AppTheme::fromVariant(const PaletteVariant& variant, Brightness brightness) {
    const bool dark = brightness == Brightness::dark;
    AppTheme theme;
    theme.brightness = brightness;
    theme.scheme = ColorScheme::tonalSpot(variant.brand.primary, brightness);
    // These assignments must follow tonalSpot(), which fills all the roles. Roles not listed, such
    // as `onSurface` and `surfaceContainerHigh`, keep their generated tones.
    theme.scheme.primary = variant.brand.primary;
    theme.scheme.onPrimary = variant.brand.onPrimary;
    theme.scheme.secondary = variant.brand.secondary;
    theme.scheme.tertiary = variant.brand.accent;
    theme.scheme.surface = variant.surfaces.card;
    const ColorScheme& s = theme.scheme;
    theme.canvas = variant.bg;
    theme.divider = variant.surfaces.hairline;
    theme.onSurfaceDim = variant.onSurfaceDim;
    theme.tint = s.primary.withAlpha(0.12).over(variant.surfaces.card);
    if (dark) {
        const std::array<Color, 3> backgrounds{s.surfaceContainerHigh, variant.surfaces.card, variant.bg};
        theme.accentInk = readableOn(variant.brand.primaryHi, s.onSurface, backgrounds);
    } else {
        // The light ink is tested on the tint alone, the fill of outlined buttons.
        const std::array<Color, 1> backgrounds{theme.tint};
        theme.accentInk = readableOn(s.primary, s.onSurface, backgrounds);
    }
    theme.conn = ConnColors::fromTokens(variant.conn);
    theme.surfaces = SurfaceColors::fromTokens(variant.surfaces);
    theme.brand = BrandColors::fromTokens(variant.brand, brightness);
    theme.mascot = MascotColors::fromTokens(variant.mascot);
    theme.eye = HeroEyeColors::fromTokens(variant.eye);
    theme.buttons = buttonColors(s, variant, theme.tint, theme.accentInk, dark);
    theme.text = TypeScale::material2021(s.onSurface);
    return theme;
}

AppTheme AppTheme::lerp(const AppTheme& from, const AppTheme& to, double t) {
    // The copy supplies what is not interpolated: the brightness and the text styles apart from
    // their colour. These jump at 0.5, where `to` takes over.
    AppTheme out = t < 0.5 ? from : to;
    out.scheme = lerpFields(from.scheme, to.scheme, t);
    out.canvas = Color::lerp(from.canvas, to.canvas, t);
    out.divider = Color::lerp(from.divider, to.divider, t);
    out.onSurfaceDim = Color::lerp(from.onSurfaceDim, to.onSurfaceDim, t);
    out.tint = Color::lerp(from.tint, to.tint, t);
    out.accentInk = Color::lerp(from.accentInk, to.accentInk, t);
    out.conn = from.conn.lerp(&to.conn, t);
    out.surfaces = from.surfaces.lerp(&to.surfaces, t);
    out.brand = from.brand.lerp(&to.brand, t);
    out.mascot = from.mascot.lerp(&to.mascot, t);
    out.eye = from.eye.lerp(&to.eye, t);
    out.buttons = lerpFields(from.buttons, to.buttons, t);
    for (const TypeScale::Field& field : TypeScale::fields()) {
        (out.text.*field.member).color = Color::lerp((from.text.*field.member).color, (to.text.*field.member).color, t);
    }
    return out;
}

} // namespace tarvel
