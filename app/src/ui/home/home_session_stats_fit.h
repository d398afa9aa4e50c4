#pragma once

#include <QSizeF>

namespace tarvel {

/// The power button's side: 188 × text scale, or 0.3 of the available height when that is less,
/// kept between 168 and 300.
[[nodiscard]] double homeHeroSize(double textScale, double availableHeight);

/// Whether the session statistics, `statsWidth` wide, fit beside the power button: always when
/// the window is not short (0.3 × height at least 188 × text scale); in a short window only when
/// the space left of the button, less 24, takes them.
[[nodiscard]] bool homeSessionStatsFitOverlay(QSizeF available, double textScale, double statsWidth);

} // namespace tarvel
