#pragma once

#include "color/color_fields.h"
#include "palette/brand_tokens.h"
#include "theme/brightness.h"

namespace tarvel {

/// Theme extension: the brand colours screens draw with; the power colour is resolved for the theme's brightness.
struct BrandColors {
    Color primaryHi;
    Color power;
    Color iris;
    Color irisMuted;
    Color pupil;
    Color pupilDeep;

    [[nodiscard]] static BrandColors fromTokens(const BrandTokens& tokens, Brightness brightness);
    /// Field-wise interpolation toward `other` by `t`; without one, this set.
    [[nodiscard]] BrandColors lerp(const BrandColors* other, double t) const {
        return other ? lerpFields(*this, *other, t) : *this;
    }
    [[nodiscard]] static std::span<const ColorField<BrandColors>> fields();
    bool operator==(const BrandColors&) const = default;
};

} // namespace tarvel
