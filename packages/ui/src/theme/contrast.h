#pragma once

#include "color/color.h"
#include "theme/brightness.h"

#include <span>

namespace tarvel {

/// The text contrast every accent-coloured label must reach.
inline constexpr double kReadableContrast = 4.5;

/// The first colour on the way from `start` toward `target` (51 steps) whose contrast, composited
/// over each background, reaches 4.5 against all of `backgrounds` (not empty); when none does, the
/// earliest one with the highest contrast.
[[nodiscard]] Color readableOn(const Color& start, const Color& target, std::span<const Color> backgrounds);

/// The brand's power colour for a brightness: unchanged in the dark theme; darker and more
/// saturated in the light theme (same hue) so that it still stands out on a light card.
[[nodiscard]] Color resolveBrandPower(const Color& power, Brightness brightness);

} // namespace tarvel
