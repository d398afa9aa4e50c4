#pragma once

#include "color/color_fields.h"
#include "palette/surface_token_set.h"

namespace tarvel {

/// Theme extension: the variant's surface colours.
struct SurfaceColors {
    Color card;
    Color raised;
    Color track;
    Color hairline;
    Color hairlineStrong;

    [[nodiscard]] static SurfaceColors fromTokens(const SurfaceTokenSet& tokens);
    /// Field-wise interpolation toward `other` by `t`; without one, this set.
    [[nodiscard]] SurfaceColors lerp(const SurfaceColors* other, double t) const {
        return other ? lerpFields(*this, *other, t) : *this;
    }
    [[nodiscard]] static std::span<const ColorField<SurfaceColors>> fields();
    bool operator==(const SurfaceColors&) const = default;
};

} // namespace tarvel
