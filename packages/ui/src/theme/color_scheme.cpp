/*
 * Generates a Material colour scheme from one seed colour. The seed's hue yields six tonal
 * palettes, and a table then tells for each role which palette to use and which tone to take in
 * the dark or light theme. The enum order, the palette array and the table depend on one another:
 * the enum value is the index into the array. A second table exposes the same 47 roles by name for
 * generic code.
 */
#include "theme/color_scheme.h"

#include "color/hct.h"
#include "color/tonal_palette.h"

#include <array>
#include <cmath>

namespace tarvel {

namespace {

// One role: the palette it takes its tone from and its tone in the dark and in the light theme.
enum class Source { primary, secondary, tertiary, error, neutral, neutralVariant };
// One table row. For example, `onPrimary` takes tone 20 of the primary palette in the dark theme
// and tone 100 in the light one, where 0 is black and 100 is white.
struct RoleTone {
    Color ColorScheme::*role;
    Source source;
    double dark;
    double light;
};

// The 2021 role tones at standard contrast. The tones already meet every contrast pair the design
// asks of them, so no role is moved.
const std::array<RoleTone, 47>& roleTones() {
    using S = Source;
    using C = ColorScheme;
    // A role and the one drawn on it are kept far apart in tone: `primary` and `onPrimary` are 80
    // and 20 in the dark theme, 40 and 100 in the light one, 60 tones apart both times. The fixed
    // roles have equal tones in both columns, so they do not change with the brightness. The array
    // size must match the number of rows, because a spare row would hold a null member pointer
    // that tonalSpot() would write through.
    static const std::array<RoleTone, 47> tones{{
        {&C::primary, S::primary, 80, 40},
        {&C::onPrimary, S::primary, 20, 100},
        {&C::primaryContainer, S::primary, 30, 90},
        {&C::onPrimaryContainer, S::primary, 90, 30},
        {&C::primaryFixed, S::primary, 90, 90},
        {&C::primaryFixedDim, S::primary, 80, 80},
        {&C::onPrimaryFixed, S::primary, 10, 10},
        {&C::onPrimaryFixedVariant, S::primary, 30, 30},
        {&C::secondary, S::secondary, 80, 40},
        {&C::onSecondary, S::secondary, 20, 100},
        {&C::secondaryContainer, S::secondary, 30, 90},
        {&C::onSecondaryContainer, S::secondary, 90, 30},
        {&C::secondaryFixed, S::secondary, 90, 90},
        {&C::secondaryFixedDim, S::secondary, 80, 80},
        {&C::onSecondaryFixed, S::secondary, 10, 10},
        {&C::onSecondaryFixedVariant, S::secondary, 30, 30},
        {&C::tertiary, S::tertiary, 80, 40},
        {&C::onTertiary, S::tertiary, 20, 100},
        {&C::tertiaryContainer, S::tertiary, 30, 90},
        {&C::onTertiaryContainer, S::tertiary, 90, 30},
        {&C::tertiaryFixed, S::tertiary, 90, 90},
        {&C::tertiaryFixedDim, S::tertiary, 80, 80},
        {&C::onTertiaryFixed, S::tertiary, 10, 10},
        {&C::onTertiaryFixedVariant, S::tertiary, 30, 30},
        {&C::error, S::error, 80, 40},
        {&C::onError, S::error, 20, 100},
        {&C::errorContainer, S::error, 30, 90},
        {&C::onErrorContainer, S::error, 90, 30},
        {&C::surface, S::neutral, 6, 98},
        {&C::onSurface, S::neutral, 90, 10},
        {&C::surfaceDim, S::neutral, 6, 87},
        {&C::surfaceBright, S::neutral, 24, 98},
        {&C::surfaceContainerLowest, S::neutral, 4, 100},
        {&C::surfaceContainerLow, S::neutral, 10, 96},
        {&C::surfaceContainer, S::neutral, 12, 94},
        {&C::surfaceContainerHigh, S::neutral, 17, 92},
        {&C::surfaceContainerHighest, S::neutral, 22, 90},
        {&C::surfaceVariant, S::neutralVariant, 30, 90},
        {&C::onSurfaceVariant, S::neutralVariant, 80, 30},
        {&C::outline, S::neutralVariant, 60, 50},
        {&C::outlineVariant, S::neutralVariant, 30, 80},
        {&C::shadow, S::neutral, 0, 0},
        {&C::scrim, S::neutral, 0, 0},
        {&C::inverseSurface, S::neutral, 90, 20},
        {&C::onInverseSurface, S::neutral, 20, 95},
        {&C::inversePrimary, S::primary, 40, 80},
        {&C::surfaceTint, S::primary, 80, 40},
    }};
    return tones;
}

} // namespace

ColorScheme ColorScheme::tonalSpot(const Color& seed, Brightness brightness) {
    // The seed is made opaque first, so its transparency has no part in the scheme.
    const Hct source = Hct::fromArgb(seed.withAlpha(1).argb());
    const double hue = source.hue;
    // The remainder keeps the turned hue below 360: a hue of 330 becomes 390 and wraps to 30.
    const double tertiaryHue = std::fmod(hue + 60.0, 360.0);
    // Hue and chroma of each palette, in the order of `Source`: primary, secondary, tertiary,
    // error, neutral, neutral variant. Reordering either side alone would give roles the wrong
    // palette without any compile error. The error palette has a fixed hue of 25, so errors look
    // alike whatever the seed.
    const TonalPalette palettes[] = {
        TonalPalette(hue, 36.0), TonalPalette(hue, 16.0), TonalPalette(tertiaryHue, 24.0),
        TonalPalette(25.0, 84.0), TonalPalette(hue, 6.0), TonalPalette(hue, 8.0),
    };
    ColorScheme scheme;
    for (const RoleTone& role : roleTones()) {
        // For `surface` this picks 6 in the dark theme and 98 in the light one.
        const double tone = brightness == Brightness::dark ? role.dark : role.light;
        // Writes through the member pointer, so a role without a table row would keep its default
        // colour.
        scheme.*role.role = Color::fromArgb(palettes[static_cast<int>(role.source)].tone(tone));
    }
    return scheme;
}

std::span<const ColorField<ColorScheme>> ColorScheme::fields() {
    // Kept apart from the tone table: a new role needs a row in both, and both array sizes raised.
    // Static storage keeps the returned span valid.
    static const std::array<ColorField<ColorScheme>, 47> list{{
        {"primary", &ColorScheme::primary},
        {"onPrimary", &ColorScheme::onPrimary},
        {"primaryContainer", &ColorScheme::primaryContainer},
        {"onPrimaryContainer", &ColorScheme::onPrimaryContainer},
        {"primaryFixed", &ColorScheme::primaryFixed},
        {"primaryFixedDim", &ColorScheme::primaryFixedDim},
        {"onPrimaryFixed", &ColorScheme::onPrimaryFixed},
        {"onPrimaryFixedVariant", &ColorScheme::onPrimaryFixedVariant},
        {"secondary", &ColorScheme::secondary},
        {"onSecondary", &ColorScheme::onSecondary},
        {"secondaryContainer", &ColorScheme::secondaryContainer},
        {"onSecondaryContainer", &ColorScheme::onSecondaryContainer},
        {"secondaryFixed", &ColorScheme::secondaryFixed},
        {"secondaryFixedDim", &ColorScheme::secondaryFixedDim},
        {"onSecondaryFixed", &ColorScheme::onSecondaryFixed},
        {"onSecondaryFixedVariant", &ColorScheme::onSecondaryFixedVariant},
        {"tertiary", &ColorScheme::tertiary},
        {"onTertiary", &ColorScheme::onTertiary},
        {"tertiaryContainer", &ColorScheme::tertiaryContainer},
        {"onTertiaryContainer", &ColorScheme::onTertiaryContainer},
        {"tertiaryFixed", &ColorScheme::tertiaryFixed},
        {"tertiaryFixedDim", &ColorScheme::tertiaryFixedDim},
        {"onTertiaryFixed", &ColorScheme::onTertiaryFixed},
        {"onTertiaryFixedVariant", &ColorScheme::onTertiaryFixedVariant},
        {"error", &ColorScheme::error},
        {"onError", &ColorScheme::onError},
        {"errorContainer", &ColorScheme::errorContainer},
        {"onErrorContainer", &ColorScheme::onErrorContainer},
        {"surface", &ColorScheme::surface},
        {"onSurface", &ColorScheme::onSurface},
        {"surfaceDim", &ColorScheme::surfaceDim},
        {"surfaceBright", &ColorScheme::surfaceBright},
        {"surfaceContainerLowest", &ColorScheme::surfaceContainerLowest},
        {"surfaceContainerLow", &ColorScheme::surfaceContainerLow},
        {"surfaceContainer", &ColorScheme::surfaceContainer},
        {"surfaceContainerHigh", &ColorScheme::surfaceContainerHigh},
        {"surfaceContainerHighest", &ColorScheme::surfaceContainerHighest},
        {"surfaceVariant", &ColorScheme::surfaceVariant},
        {"onSurfaceVariant", &ColorScheme::onSurfaceVariant},
        {"outline", &ColorScheme::outline},
        {"outlineVariant", &ColorScheme::outlineVariant},
        {"shadow", &ColorScheme::shadow},
        {"scrim", &ColorScheme::scrim},
        {"inverseSurface", &ColorScheme::inverseSurface},
        {"onInverseSurface", &ColorScheme::onInverseSurface},
        {"inversePrimary", &ColorScheme::inversePrimary},
        {"surfaceTint", &ColorScheme::surfaceTint},
    }};
    return list;
}

} // namespace tarvel
