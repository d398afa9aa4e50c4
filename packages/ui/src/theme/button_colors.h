#pragma once

#include "color/color_fields.h"

namespace tarvel {

/// The button styles of a theme, resolved to one colour per control, property and state.
struct ButtonColors {
    // Segmented buttons: stadium shape, compact, label 13 / weight 600.
    Color segmentedSelectedBackground;
    Color segmentedBackground;
    Color segmentedSelectedForeground;
    Color segmentedForeground;
    Color segmentedOverlay;
    Color segmentedSide;
    // Filled buttons: stadium shape, 18 x 12 inner spacing.
    Color filledBackground;
    Color filledForeground;
    // Text buttons.
    Color textForeground;
    Color textDisabledForeground;
    Color textOverlay;
    // Outlined buttons: stadium shape, 1-unit side.
    Color outlinedBackground;
    Color outlinedDisabledBackground;
    Color outlinedForeground;
    Color outlinedDisabledForeground;
    Color outlinedOverlay;
    Color outlinedSide;
    Color outlinedDisabledSide;

    [[nodiscard]] static std::span<const ColorField<ButtonColors>> fields();
    bool operator==(const ButtonColors&) const = default;
};

/// Sizes that go with the button styles, in logical units before the UI scale.
struct ButtonMetrics {
    static constexpr double kSegmentedLabelSize = 13;
    static constexpr int kSegmentedLabelWeight = 600;
    static constexpr double kFilledPaddingHorizontal = 18;
    static constexpr double kFilledPaddingVertical = 12;
    static constexpr double kSideWidth = 1;
};

} // namespace tarvel
