/*
 * Maps brand tokens to theme colours, copying all but the power colour, which is adapted to the
 * brightness.
 */
#include "theme/brand_colors.h"

#include "theme/contrast.h"

#include <array>

namespace tarvel {

BrandColors BrandColors::fromTokens(const BrandTokens& tokens, Brightness brightness) {
    // Positional initialisation: the values must follow the declaration order of the fields, since
    // a swap of two colours would still compile.
    return {tokens.primaryHi, resolveBrandPower(tokens.power, brightness), tokens.iris, tokens.irisMuted, tokens.pupil, tokens.pupilDeep};
}

std::span<const ColorField<BrandColors>> BrandColors::fields() {
    static const std::array<ColorField<BrandColors>, 6> list{{
        {"primaryHi", &BrandColors::primaryHi},
        {"power", &BrandColors::power},
        {"iris", &BrandColors::iris},
        {"irisMuted", &BrandColors::irisMuted},
        {"pupil", &BrandColors::pupil},
        {"pupilDeep", &BrandColors::pupilDeep},
    }};
    return list;
}

} // namespace tarvel
