#pragma once

#include <QColor>

#include <cstdint>

namespace tarvel {

/// An sRGB colour with alpha, four components in 0..1. Colours derived by interpolation keep their
/// fractions (QColor would round them to 16 bits and clamp differently), so the theme maths works
/// on this type and converts to QColor only at the QML boundary.
struct Color {
    double a = 0;
    double r = 0;
    double g = 0;
    double b = 0;

    /// A 32-bit 0xAARRGGBB value, each channel divided by 255.
    [[nodiscard]] static constexpr Color fromArgb(std::uint32_t argb) {
        return {((argb >> 24) & 0xFF) / 255.0, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0,
                (argb & 0xFF) / 255.0};
    }
    /// The nearest 0xAARRGGBB value (each component rounded to the nearest of 256 steps).
    [[nodiscard]] std::uint32_t argb() const;
    [[nodiscard]] QColor toQColor() const;
    [[nodiscard]] static Color fromQColor(const QColor& color);

    /// The same colour with its alpha replaced by `alpha`.
    [[nodiscard]] Color withAlpha(double alpha) const;
    /// Component-wise interpolation toward `to` by `t`, each result clamped to 0..1.
    [[nodiscard]] static Color lerp(const Color& from, const Color& to, double t);
    /// Interpolated toward opaque black by `t`.
    [[nodiscard]] Color deepen(double t) const;
    /// Source-over compositing of this colour over `background`.
    [[nodiscard]] Color over(const Color& background) const;
    /// WCAG 2 relative luminance (alpha ignored).
    [[nodiscard]] double relativeLuminance() const;
    /// Y of the components as they are, without linearisation: the quick darkness test of palettes.
    [[nodiscard]] double rawLuma() const;

    bool operator==(const Color&) const = default;
};

/// WCAG 2 contrast ratio of two colours, from 1 to 21.
[[nodiscard]] double contrastRatio(const Color& x, const Color& y);

/// Readable test output, as 0xAARRGGBB with the exact components when they have fractions.
void PrintTo(const Color& color, std::ostream* os);

} // namespace tarvel
