#pragma once

#include "color/color_fields.h"
#include "theme/brightness.h"

namespace tarvel {

/// The Material Design 3 colour roles of one theme.
struct ColorScheme {
    Color primary, onPrimary, primaryContainer, onPrimaryContainer;
    Color primaryFixed, primaryFixedDim, onPrimaryFixed, onPrimaryFixedVariant;
    Color secondary, onSecondary, secondaryContainer, onSecondaryContainer;
    Color secondaryFixed, secondaryFixedDim, onSecondaryFixed, onSecondaryFixedVariant;
    Color tertiary, onTertiary, tertiaryContainer, onTertiaryContainer;
    Color tertiaryFixed, tertiaryFixedDim, onTertiaryFixed, onTertiaryFixedVariant;
    Color error, onError, errorContainer, onErrorContainer;
    Color surface, onSurface, surfaceDim, surfaceBright;
    Color surfaceContainerLowest, surfaceContainerLow, surfaceContainer, surfaceContainerHigh;
    Color surfaceContainerHighest, surfaceVariant, onSurfaceVariant, outline, outlineVariant;
    Color shadow, scrim, inverseSurface, onInverseSurface, inversePrimary, surfaceTint;

    /// The tonal-spot scheme of a seed colour at standard contrast: the seed's hue at moderate
    /// chroma for primary, low chroma for secondary and the neutrals, the hue turned by 60 degrees
    /// for tertiary, and the role tones of the 2021 design for the brightness.
    [[nodiscard]] static ColorScheme tonalSpot(const Color& seed, Brightness brightness);
    [[nodiscard]] static std::span<const ColorField<ColorScheme>> fields();

    bool operator==(const ColorScheme&) const = default;
};

} // namespace tarvel
