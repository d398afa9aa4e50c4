/*
 * Does the arithmetic on four double components: packing to 32 bits, crossing to and from QColor,
 * blending, and measuring luminance. Blends and conversions out of the type pass through clamp01,
 * while the luminance functions read the components as stored.
 */
#include "color/color.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>

namespace tarvel {

namespace {

// NaN is tested first because std::clamp would hand it back unchanged, and channel() could not
// round it to a meaningful integer.
double clamp01(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    return std::clamp(value, 0.0, 1.0);
}

// Halves round up: 0.5 * 255 = 127.5 becomes 128.
std::uint32_t channel(double component) {
    return static_cast<std::uint32_t>(std::lround(clamp01(component) * 255.0));
}

double linearised(double c) {
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

} // namespace

std::uint32_t Color::argb() const {
    return (channel(a) << 24) | (channel(r) << 16) | (channel(g) << 8) | channel(b);
}

QColor Color::toQColor() const {
    return QColor::fromRgbF(static_cast<float>(clamp01(r)), static_cast<float>(clamp01(g)),
                            static_cast<float>(clamp01(b)), static_cast<float>(clamp01(a)));
}

Color Color::fromQColor(const QColor& color) {
    const QColor rgb = color.toRgb();
    return {rgb.alphaF(), rgb.redF(), rgb.greenF(), rgb.blueF()};
}

Color Color::withAlpha(double alpha) const {
    return {clamp01(alpha), r, g, b};
}

Color Color::lerp(const Color& from, const Color& to, double t) {
    // Written so that t = 0 and t = 1 give the end colours exactly.
    auto mix = [t](double x, double y) { return clamp01(x * (1 - t) + y * t); };
    return {mix(from.a, to.a), mix(from.r, to.r), mix(from.g, to.g), mix(from.b, to.b)};
}

Color Color::deepen(double t) const {
    // The target is opaque, so alpha moves as well: alpha 0.5 with t = 0.5 ends at 0.75.
    return lerp(*this, Color{1, 0, 0, 0}, t);
}

Color Color::over(const Color& background) const {
    const double outAlpha = a + background.a * (1 - a);
    // Both colours are fully transparent here, and mix would divide by zero.
    if (outAlpha <= 0) {
        return Color{};
    }
    // A fully transparent colour leaves the background as it is: the formula gives exactly that.
    auto mix = [&](double f, double bg) { return clamp01((f * a + bg * background.a * (1 - a)) / outAlpha); };
    return {clamp01(outAlpha), mix(r, background.r), mix(g, background.g), mix(b, background.b)};
}

double Color::relativeLuminance() const {
    return 0.2126 * linearised(r) + 0.7152 * linearised(g) + 0.0722 * linearised(b);
}

double Color::rawLuma() const {
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

double contrastRatio(const Color& x, const Color& y) {
    const double lx = x.relativeLuminance();
    const double ly = y.relativeLuminance();
    // The larger luminance goes on top, so argument order does not matter; white and black give
    // 1.05 / 0.05 = 21.
    return (std::max(lx, ly) + 0.05) / (std::min(lx, ly) + 0.05);
}

void PrintTo(const Color& color, std::ostream* os) {
    char text[96];
    std::snprintf(text, sizeof text, "0x%08X (a %.4f r %.4f g %.4f b %.4f)", color.argb(), color.a, color.r,
                  color.g, color.b);
    *os << text;
}

} // namespace tarvel
