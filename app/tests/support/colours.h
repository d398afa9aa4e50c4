#pragma once

// Comparing pixels of a grabbed scene with the colours the theme says they blend from.

#include <QColor>

#include <cmath>
#include <cstdlib>

namespace tarvel::test {

/// Whether every channel of `a` is within `tolerance` of `b`'s.
inline bool near(const QColor& a, const QColor& b, int tolerance = 2) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

/// `top` at `alpha` drawn over the opaque `below`.
inline QColor over(const QColor& top, double alpha, const QColor& below) {
    const auto mix = [alpha](double t, double b) { return int(std::lround((t * alpha + b * (1 - alpha)) * 255)); };
    return QColor(mix(top.redF(), below.redF()), mix(top.greenF(), below.greenF()), mix(top.blueF(), below.blueF()));
}

/// A translucent colour drawn with its own alpha over the opaque `below`.
inline QColor over(const QColor& top, const QColor& below) {
    return over(top, top.alphaF(), below);
}

} // namespace tarvel::test
