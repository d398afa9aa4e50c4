/*
 * Copies the eye tokens into theme colours and lists them by name for generic code.
 */
#include "theme/hero_eye_colors.h"

#include <array>

namespace tarvel {

HeroEyeColors HeroEyeColors::fromTokens(const EyeTokenSet& tokens) {
    // Matched by position with the field declarations. Here `irisMuted` comes before `iris`, the
    // reverse of their order in BrandColors, so a line copied from there would swap the two
    // unnoticed.
    return {tokens.orbit, tokens.lid, tokens.lidHi, tokens.scleraInner, tokens.scleraMid, tokens.scleraEdge, tokens.irisMuted, tokens.iris, tokens.pupil, tokens.pupilDeep, tokens.limbalRing};
}

std::span<const ColorField<HeroEyeColors>> HeroEyeColors::fields() {
    static const std::array<ColorField<HeroEyeColors>, 11> list{{
        {"orbit", &HeroEyeColors::orbit},
        {"lid", &HeroEyeColors::lid},
        {"lidHi", &HeroEyeColors::lidHi},
        {"scleraInner", &HeroEyeColors::scleraInner},
        {"scleraMid", &HeroEyeColors::scleraMid},
        {"scleraEdge", &HeroEyeColors::scleraEdge},
        {"irisMuted", &HeroEyeColors::irisMuted},
        {"iris", &HeroEyeColors::iris},
        {"pupil", &HeroEyeColors::pupil},
        {"pupilDeep", &HeroEyeColors::pupilDeep},
        {"limbalRing", &HeroEyeColors::limbalRing},
    }};
    return list;
}

} // namespace tarvel
