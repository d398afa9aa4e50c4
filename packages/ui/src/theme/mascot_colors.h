#pragma once

#include "color/color_fields.h"
#include "palette/mascot_token_set.h"

namespace tarvel {

/// Theme extension: the mascot's colours.
struct MascotColors {
    Color mark;
    Color coat;
    Color spot;
    Color nose;

    [[nodiscard]] static MascotColors fromTokens(const MascotTokenSet& tokens);
    /// Field-wise interpolation toward `other` by `t`; without one, this set.
    [[nodiscard]] MascotColors lerp(const MascotColors* other, double t) const {
        return other ? lerpFields(*this, *other, t) : *this;
    }
    [[nodiscard]] static std::span<const ColorField<MascotColors>> fields();
    bool operator==(const MascotColors&) const = default;
};

} // namespace tarvel
