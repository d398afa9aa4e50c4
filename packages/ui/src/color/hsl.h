#pragma once

#include "color/color.h"

namespace tarvel {

/// Hue (degrees, 0..360), saturation and lightness (0..1) with alpha: the usual HSL of sRGB.
struct Hsl {
    double alpha = 1;
    double hue = 0;
    double saturation = 0;
    double lightness = 0;

    [[nodiscard]] static Hsl fromColor(const Color& color);
    [[nodiscard]] Color toColor() const;
};

} // namespace tarvel
