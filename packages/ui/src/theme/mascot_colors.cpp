/*
 * Copies the mascot tokens into theme colours and lists them by name for generic code.
 */
#include "theme/mascot_colors.h"

#include <array>

namespace tarvel {

MascotColors MascotColors::fromTokens(const MascotTokenSet& tokens) {
    // The order must match the field declarations.
    return {tokens.mark, tokens.coat, tokens.spot, tokens.nose};
}

std::span<const ColorField<MascotColors>> MascotColors::fields() {
    static const std::array<ColorField<MascotColors>, 4> list{{
        {"mark", &MascotColors::mark},
        {"coat", &MascotColors::coat},
        {"spot", &MascotColors::spot},
        {"nose", &MascotColors::nose},
    }};
    return list;
}

} // namespace tarvel
