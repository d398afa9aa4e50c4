/*
 * Lists the button colours by name and member pointer, so that generic code can walk them without
 * knowing the struct.
 */
#include "theme/button_colors.h"

#include <array>

namespace tarvel {

std::span<const ColorField<ButtonColors>> ButtonColors::fields() {
    // A new colour needs an entry here and a larger array size. Too small a size does not compile,
    // while too large a one leaves an empty entry at the end. The list is static because the
    // returned span only points at it and must stay valid after the call.
    static const std::array<ColorField<ButtonColors>, 18> list{{
        {"segmentedSelectedBackground", &ButtonColors::segmentedSelectedBackground},
        {"segmentedBackground", &ButtonColors::segmentedBackground},
        {"segmentedSelectedForeground", &ButtonColors::segmentedSelectedForeground},
        {"segmentedForeground", &ButtonColors::segmentedForeground},
        {"segmentedOverlay", &ButtonColors::segmentedOverlay},
        {"segmentedSide", &ButtonColors::segmentedSide},
        {"filledBackground", &ButtonColors::filledBackground},
        {"filledForeground", &ButtonColors::filledForeground},
        {"textForeground", &ButtonColors::textForeground},
        {"textDisabledForeground", &ButtonColors::textDisabledForeground},
        {"textOverlay", &ButtonColors::textOverlay},
        {"outlinedBackground", &ButtonColors::outlinedBackground},
        {"outlinedDisabledBackground", &ButtonColors::outlinedDisabledBackground},
        {"outlinedForeground", &ButtonColors::outlinedForeground},
        {"outlinedDisabledForeground", &ButtonColors::outlinedDisabledForeground},
        {"outlinedOverlay", &ButtonColors::outlinedOverlay},
        {"outlinedSide", &ButtonColors::outlinedSide},
        {"outlinedDisabledSide", &ButtonColors::outlinedDisabledSide},
    }};
    return list;
}

} // namespace tarvel
