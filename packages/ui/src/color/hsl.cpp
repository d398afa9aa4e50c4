/*
 * Converts between Color and hue, saturation and lightness using the largest and smallest channel
 * one way and six 60-degree hue sectors the other. Alpha passes through unchanged.
 */
#include "color/hsl.h"

#include <algorithm>
#include <cmath>

namespace tarvel {

Hsl Hsl::fromColor(const Color& color) {
    const double maxC = std::max({color.r, color.g, color.b});
    const double minC = std::min({color.r, color.g, color.b});
    const double delta = maxC - minC;
    Hsl hsl;
    hsl.alpha = color.a;
    hsl.lightness = (maxC + minC) / 2;
    // Greys skip this block and keep hue 0 and saturation 0, which also avoids dividing by a zero
    // delta.
    if (delta > 0) {
        double hue;
        if (maxC == color.r) {
            hue = 60 * std::fmod((color.g - color.b) / delta, 6);
        } else if (maxC == color.g) {
            hue = 60 * ((color.b - color.r) / delta + 2);
        } else {
            hue = 60 * ((color.r - color.g) / delta + 4);
        }
        // Red with more blue than green comes out negative: r 1, g 0, b 0.5 gives -30, stored as
        // 330.
        hsl.hue = hue < 0 ? hue + 360 : hue;
        const double denominator = 1 - std::abs(2 * hsl.lightness - 1);
        hsl.saturation = denominator > 0 ? std::clamp(delta / denominator, 0.0, 1.0) : 0;
    }
    return hsl;
}

Color Hsl::toColor() const {
    const double chroma = (1 - std::abs(2 * lightness - 1)) * saturation;
    // Hue 360 wraps to 0. For hue 330, saturation 1 and lightness 0.5, h is 5.5, chroma 1,
    // secondary 0.5 and match 0, giving r 1, g 0, b 0.5.
    const double h = std::fmod(hue, 360) / 60;
    const double secondary = chroma * (1 - std::abs(std::fmod(h, 2) - 1));
    const double match = lightness - chroma / 2;
    double r = 0;
    double g = 0;
    double b = 0;
    if (h < 1) {
        r = chroma, g = secondary;
    } else if (h < 2) {
        r = secondary, g = chroma;
    } else if (h < 3) {
        g = chroma, b = secondary;
    } else if (h < 4) {
        g = secondary, b = chroma;
    } else if (h < 5) {
        r = secondary, b = chroma;
    } else {
        r = chroma, b = secondary;
    }
    auto c = [match](double x) { return std::clamp(x + match, 0.0, 1.0); };
    return {alpha, c(r), c(g), c(b)};
}

} // namespace tarvel
