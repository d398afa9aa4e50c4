/*
 * Builds the text styles from a table of sizes, weights, spacings and line heights, and lists the
 * same styles by name so that other code can walk them.
 */
#include "theme/text_style.h"

#include <array>

namespace tarvel {

TypeScale TypeScale::material2021(const Color& color) {
    // The table gives line heights in units, while a style stores a multiple of its size: 20 at
    // size 14 becomes about 1.43.
    auto s = [&color](double size, int weight, double spacing, double lineHeight) {
        return TextStyle{size, weight, spacing, lineHeight / size, color};
    };
    // Filled by position, so the rows must keep the order in which TypeScale declares its members;
    // two swapped entries would still compile.
    return {
        s(57, 400, -0.25, 64), s(45, 400, 0, 52),  s(36, 400, 0, 44),  // display
        s(32, 400, 0, 40),     s(28, 400, 0, 36),  s(24, 400, 0, 32),  // headline
        s(22, 400, 0, 28),     s(16, 500, 0.15, 24), s(14, 500, 0.1, 20), // title
        s(16, 400, 0.5, 24),   s(14, 400, 0.25, 20), s(12, 400, 0.4, 16), // body
        s(14, 500, 0.1, 20),   s(12, 500, 0.5, 16),  s(11, 500, 0.5, 16), // label
    };
}

std::span<const TypeScale::Field> TypeScale::fields() {
    // Static, because the returned span only points at the array and must outlive the call.
    static const std::array<Field, 15> list{{
        {"displayLarge", &TypeScale::displayLarge},   {"displayMedium", &TypeScale::displayMedium},
        {"displaySmall", &TypeScale::displaySmall},   {"headlineLarge", &TypeScale::headlineLarge},
        {"headlineMedium", &TypeScale::headlineMedium}, {"headlineSmall", &TypeScale::headlineSmall},
        {"titleLarge", &TypeScale::titleLarge},       {"titleMedium", &TypeScale::titleMedium},
        {"titleSmall", &TypeScale::titleSmall},       {"bodyLarge", &TypeScale::bodyLarge},
        {"bodyMedium", &TypeScale::bodyMedium},       {"bodySmall", &TypeScale::bodySmall},
        {"labelLarge", &TypeScale::labelLarge},       {"labelMedium", &TypeScale::labelMedium},
        {"labelSmall", &TypeScale::labelSmall},
    }};
    return list;
}

} // namespace tarvel
