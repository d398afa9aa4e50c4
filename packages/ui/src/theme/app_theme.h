#pragma once

#include "palette/palette_variant.h"
#include "theme/brand_colors.h"
#include "theme/brightness.h"
#include "theme/button_colors.h"
#include "theme/color_scheme.h"
#include "theme/conn_colors.h"
#include "theme/hero_eye_colors.h"
#include "theme/mascot_colors.h"
#include "theme/surface_colors.h"
#include "theme/text_style.h"

namespace tarvel {

/// A complete theme of one brightness built from one palette variant: the colour scheme, the five
/// extensions screens take their colours from by role, the derived colours, the button styles
/// and the type scale. An immutable value.
struct AppTheme {
    Brightness brightness = Brightness::dark;
    ColorScheme scheme;
    /// The window canvas.
    Color canvas;
    Color divider;
    Color onSurfaceDim;
    /// Primary at 0.12 over the card.
    Color tint;
    /// Accent-coloured text that stays readable on the theme's surfaces.
    Color accentInk;
    ConnColors conn;
    SurfaceColors surfaces;
    BrandColors brand;
    MascotColors mascot;
    HeroEyeColors eye;
    ButtonColors buttons;
    TypeScale text;

    /// The brightness decides the theme; the variant's own darkness plays no part.
    [[nodiscard]] static AppTheme fromVariant(const PaletteVariant& variant, Brightness brightness);

    /// Every colour interpolated toward `to` by `t`; the brightness switches half-way.
    [[nodiscard]] static AppTheme lerp(const AppTheme& from, const AppTheme& to, double t);

    bool operator==(const AppTheme&) const = default;
};

} // namespace tarvel
