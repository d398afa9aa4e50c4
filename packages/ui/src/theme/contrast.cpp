/*
 * Finds readable text colours by stepping toward a safer target, and adapts the brand's power
 * colour to the light theme.
 */
#include "theme/contrast.h"

#include "color/hsl.h"

#include <algorithm>
#include <limits>

namespace tarvel {

namespace {

double worstContrast(const Color& candidate, std::span<const Color> backgrounds) {
    // With no backgrounds the result stays infinite, so readableOn() would return `start` at once.
    double worst = std::numeric_limits<double>::infinity();
    for (const Color& background : backgrounds) {
        worst = std::min(worst, contrastRatio(candidate.over(background), background));
    }
    return worst;
}

} // namespace

Color readableOn(const Color& start, const Color& target, std::span<const Color> backgrounds) {
    constexpr int kSteps = 50;
    Color best = start;
    double bestContrast = worstContrast(start, backgrounds);
    for (int i = 0; i <= kSteps; ++i) {
        const Color candidate = i == 0 ? start : Color::lerp(start, target, static_cast<double>(i) / kSteps);
        const double contrast = worstContrast(candidate, backgrounds);
        // The strict comparison keeps the earliest of equally good candidates, the one closest to
        // `start`.
        if (contrast > bestContrast) {
            best = candidate;
            bestContrast = contrast;
        }
        if (contrast >= kReadableContrast) {
            return candidate;
        }
    }
    return best;
}

Color resolveBrandPower(const Color& power, Brightness brightness) {
    if (brightness == Brightness::dark) {
        return power;
    }
    Hsl hsl = Hsl::fromColor(power);
    // A lightness of 0.7 becomes 0.364, while 0.9 gives 0.468 and is capped at 0.44. Very dark
    // colours are raised to 0.33.
    hsl.lightness = std::clamp(hsl.lightness * 0.52, 0.33, 0.44);
    hsl.saturation = std::clamp(hsl.saturation * 2.15, 0.78, 1.0);
    return hsl.toColor();
}

} // namespace tarvel
