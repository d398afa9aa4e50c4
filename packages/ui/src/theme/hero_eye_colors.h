#pragma once

#include "color/color_fields.h"
#include "palette/eye_token_set.h"

namespace tarvel {

/// Theme extension: the home screen eye's colours.
struct HeroEyeColors {
    Color orbit;
    Color lid;
    Color lidHi;
    Color scleraInner;
    Color scleraMid;
    Color scleraEdge;
    Color irisMuted;
    Color iris;
    Color pupil;
    Color pupilDeep;
    Color limbalRing;

    [[nodiscard]] static HeroEyeColors fromTokens(const EyeTokenSet& tokens);
    /// Field-wise interpolation toward `other` by `t`; without one, this set.
    [[nodiscard]] HeroEyeColors lerp(const HeroEyeColors* other, double t) const {
        return other ? lerpFields(*this, *other, t) : *this;
    }
    [[nodiscard]] static std::span<const ColorField<HeroEyeColors>> fields();
    bool operator==(const HeroEyeColors&) const = default;
};

} // namespace tarvel
