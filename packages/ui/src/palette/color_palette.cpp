/*
 * Builds a palette either from a parsed JSON object, handing each variant's object to
 * PaletteVariant, or from colours compiled in here. The built-in one needs no file and is created
 * once, on first use.
 */
#include "palette/color_palette.h"

#include "palette/palette_json.h"

namespace tarvel {

ColorPalette ColorPalette::fromJson(const Json& object) {
    using namespace palette_json;
    expectObject(object, "a palette file");
    ColorPalette palette;
    palette.id = requiredText(object, "id");
    palette.labelKey = requiredText(object, "labelKey");
    palette.dark = PaletteVariant::fromJson(requiredObject(object, "dark"));
    palette.light = PaletteVariant::fromJson(requiredObject(object, "light"));
    return palette;
}

namespace {

// The brace lists below are positional: each value lands in the member declared at that place, so
// reordering a token struct's members would silently swap colours here.
PaletteVariant warmCaramel(bool dark) {
    auto c = [dark](std::uint32_t darkValue, std::uint32_t lightValue) {
        return Color::fromArgb(dark ? darkValue : lightValue);
    };
    PaletteVariant v;
    v.bg = c(0xFF0C0B0A, 0xFFF6F3EF);
    // The two themes share every brand colour except the iris, the eighth entry.
    v.brand = {c(0xFFE5AB6F, 0xFFE5AB6F), c(0xFFF0C79B, 0xFFF0C79B), c(0xFF2A2118, 0xFF2A2118),
               c(0xFF454545, 0xFF454545), c(0xFFF59CAD, 0xFFF59CAD), c(0xFFF1EE99, 0xFFF1EE99),
               c(0xFF7FC9A0, 0xFF7FC9A0), c(0xFFE3901C, 0xFFE3861C), c(0xFF8D6A44, 0xFF8D6A44),
               c(0xFF2A2118, 0xFF2A2118), c(0xFF201912, 0xFF201912)};
    // The last two are translucent, with alpha in the top byte: white over dark surfaces, black
    // over light ones.
    v.surfaces = {c(0xFF1A1816, 0xFFFFFFFF), c(0xFF2B2825, 0xFFEFEAE3), c(0xFF131210, 0xFFF0ECE6),
                  c(0x12FFFFFF, 0x14000000), c(0x1AFFFFFF, 0x22000000)};
    v.onSurfaceDim = c(0xFFA8A199, 0xFF6E665C);
    v.conn = {c(0xFFF7F2E8, 0xFFC68A4E), c(0xFFF5A623, 0xFFC77E12), c(0xFFF5A623, 0xFFC77E12),
              c(0xFFF0556B, 0xFFD63E54), c(0xFF6E6A66, 0xFF9A938B)};
    v.mascot = {Color::fromArgb(0xFF444444), Color::fromArgb(0xFFFDFDFC), Color::fromArgb(0xFFE5AB6F),
                Color::fromArgb(0xFFF6A1B1)};
    // Spelled out rather than taken from `v.brand`, so a change to the brand's iris or pupil has
    // to be repeated here.
    v.eye = {c(0xFF141210, 0xFFEDE6DD), c(0xFF121010, 0xFFD4CBC0), c(0xFF1A1816, 0xFFE0D8CE),
             c(0xFFC4BAB0, 0xFFFFFCF8), c(0xFF9A9088, 0xFFF8F2EA), c(0xFF5C5650, 0xFFEDE6DE),
             c(0xFF8E6A45, 0xFF9A8E82), c(0xFFE3901C, 0xFFE3861C), c(0xFF2A2118, 0xFF2A2118),
             c(0xFF201912, 0xFF201912), c(0xFF0E0C0A, 0xFF0E0C0A)};
    return v;
}

} // namespace

const ColorPalette& ColorPalette::builtIn() {
    // A function-local static is initialised once even with several threads, and references to it
    // stay valid until the program exits.
    static const ColorPalette palette{QStringLiteral("warm-caramel"), QStringLiteral("paletteWarmCaramel"),
                                      warmCaramel(true), warmCaramel(false)};
    return palette;
}

} // namespace tarvel
