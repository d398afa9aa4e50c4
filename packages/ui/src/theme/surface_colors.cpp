/*
 * Copies the variant's surface tokens into theme colours and lists them by name for generic code.
 */
#include "theme/surface_colors.h"

#include <array>

namespace tarvel {

SurfaceColors SurfaceColors::fromTokens(const SurfaceTokenSet& tokens) {
    // Values are matched by position, so keep them in the order of the field declarations.
    return {tokens.card, tokens.raised, tokens.track, tokens.hairline, tokens.hairlineStrong};
}

std::span<const ColorField<SurfaceColors>> SurfaceColors::fields() {
    static const std::array<ColorField<SurfaceColors>, 5> list{{
        {"card", &SurfaceColors::card},
        {"raised", &SurfaceColors::raised},
        {"track", &SurfaceColors::track},
        {"hairline", &SurfaceColors::hairline},
        {"hairlineStrong", &SurfaceColors::hairlineStrong},
    }};
    return list;
}

} // namespace tarvel
