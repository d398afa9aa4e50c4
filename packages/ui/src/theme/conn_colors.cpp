/*
 * Copies the connection-state tokens into theme colours and derives fills and text inks from a
 * single tone.
 */
#include "theme/conn_colors.h"

#include <array>

namespace tarvel {

ConnColors ConnColors::fromTokens(const ConnTokenSet& tokens) {
    // The order must follow the field declarations, as the values are matched by position.
    return {tokens.connected, tokens.connecting, tokens.warning, tokens.error, tokens.idle};
}

Color ConnColors::toneFill(const Color& tone, const Color& surface, bool dark) {
    return tone.withAlpha(dark ? 0.16 : 0.12).over(surface);
}

Color ConnColors::toneInk(const Color& tone, bool dark) {
    // Moves 55% of the way to white or 35% of the way to black, keeping part of the tone's own
    // colour.
    return dark ? Color::lerp(tone, Color::fromArgb(0xFFFFFFFF), 0.55) : Color::lerp(tone, Color::fromArgb(0xFF000000), 0.35);
}

std::span<const ColorField<ConnColors>> ConnColors::fields() {
    static const std::array<ColorField<ConnColors>, 5> list{{
        {"connected", &ConnColors::connected},
        {"connecting", &ConnColors::connecting},
        {"warning", &ConnColors::warning},
        {"error", &ConnColors::error},
        {"idle", &ConnColors::idle},
    }};
    return list;
}

} // namespace tarvel
