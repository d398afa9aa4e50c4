#pragma once

#include "color/color.h"

#include <span>

namespace tarvel {

/// One text style of the type scale: size in logical units before the UI scale, weight 100..900,
/// letter spacing in units, line height as a multiple of the size.
struct TextStyle {
    double size = 14;
    int weight = 400;
    double letterSpacing = 0;
    double height = 1;
    Color color;

    bool operator==(const TextStyle&) const = default;
};

/// The 2021 Material type scale, every style in one colour.
struct TypeScale {
    TextStyle displayLarge, displayMedium, displaySmall;
    TextStyle headlineLarge, headlineMedium, headlineSmall;
    TextStyle titleLarge, titleMedium, titleSmall;
    TextStyle bodyLarge, bodyMedium, bodySmall;
    TextStyle labelLarge, labelMedium, labelSmall;

    [[nodiscard]] static TypeScale material2021(const Color& color);

    struct Field {
        const char* name;
        TextStyle TypeScale::*member;
    };
    [[nodiscard]] static std::span<const Field> fields();

    bool operator==(const TypeScale&) const = default;
};

} // namespace tarvel
