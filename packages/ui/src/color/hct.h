#pragma once

#include "color/color.h"

#include <cstdint>

namespace tarvel {

/// A colour as hue and chroma of the CAM16 appearance model (default viewing conditions: D65,
/// mid-grey background, average surround) with tone L* of CIELAB: the space in which the
/// dynamic-colour schemes pick their tones. Only 8-bit sRGB colours are produced.
struct Hct {
    double hue = 0;
    double chroma = 0;
    double tone = 0;

    [[nodiscard]] static Hct fromArgb(std::uint32_t argb);
    /// The sRGB colour of exactly this hue and tone with the chroma asked for, or the highest
    /// chroma the sRGB gamut has at that hue and tone when it has less.
    [[nodiscard]] static std::uint32_t solveToArgb(double hue, double chroma, double tone);
};

/// L* (0..100) of a relative luminance Y (0..100) and back.
[[nodiscard]] double lstarFromY(double y);
[[nodiscard]] double yFromLstar(double lstar);

} // namespace tarvel
