#pragma once

#include "color/color_fields.h"
#include "palette/conn_token_set.h"

namespace tarvel {

/// Theme extension: the connection-state colours, with the tone helpers of chips and badges.
struct ConnColors {
    Color connected;
    Color connecting;
    Color warning;
    Color error;
    Color idle;

    [[nodiscard]] static ConnColors fromTokens(const ConnTokenSet& tokens);
    /// Field-wise interpolation toward `other` by `t`; without one, this set.
    [[nodiscard]] ConnColors lerp(const ConnColors* other, double t) const {
        return other ? lerpFields(*this, *other, t) : *this;
    }
    /// A tone's wash over a surface: alpha 0.16 in the dark theme, 0.12 in the light one.
    [[nodiscard]] static Color toneFill(const Color& tone, const Color& surface, bool dark);
    /// Text in a tone's colour that reads on its fill: lightened in the dark theme, darkened in the light.
    [[nodiscard]] static Color toneInk(const Color& tone, bool dark);
    [[nodiscard]] Color warningFill(const Color& surface, bool dark) const { return toneFill(warning, surface, dark); }
    [[nodiscard]] Color warningInk(bool dark) const { return toneInk(warning, dark); }

    [[nodiscard]] static std::span<const ColorField<ConnColors>> fields();
    bool operator==(const ConnColors&) const = default;
};

} // namespace tarvel
