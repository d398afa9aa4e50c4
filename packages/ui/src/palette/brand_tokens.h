#pragma once

#include "base/yaml_json.h"
#include "color/color_fields.h"

namespace tarvel {

/// The brand colours of one variant.
struct BrandTokens {
    Color primary;
    /// A lighter primary: the dark theme's accent ink starts from it.
    Color primaryHi;
    Color onPrimary;
    Color secondary;
    /// The colour scheme's tertiary role.
    Color accent;
    /// Shown only in the palette picker's swatch.
    Color tertiary;
    /// The connected power button and switches that are on.
    Color power;
    Color iris;
    Color irisMuted;
    Color pupil;
    Color pupilDeep;

    /// "primary" to "power" are required; the eye colours default from them. Throws
    /// PaletteTypeError or PaletteFormatError.
    [[nodiscard]] static BrandTokens fromJson(const Json& object);
    [[nodiscard]] static std::span<const ColorField<BrandTokens>> fields();

    bool operator==(const BrandTokens&) const = default;
};

} // namespace tarvel
