/*
 * Assembles a variant from its JSON object in order of dependency: the brand and the canvas colour
 * are read before the mascot and the eye, whose defaults derive from them. A failing section
 * throws, so the caller gets no half-filled variant.
 */
#include "palette/palette_variant.h"

#include "palette/palette_json.h"

namespace tarvel {

bool PaletteVariant::inferDark(const Color& bg) {
    // The comparison is strict: a luma of exactly 0.45 counts as light.
    return bg.rawLuma() < 0.45;
}

PaletteVariant PaletteVariant::fromJson(const Json& object) {
    using namespace palette_json;
    expectObject(object, "a palette variant");
    // Fetched before their colours are parsed, so a missing section here is reported ahead of a
    // bad colour.
    const Json& canvas = requiredObject(object, "canvas");
    const Json& conn = requiredObject(object, "conn");
    const Json& brand = requiredObject(object, "brand");
    PaletteVariant variant;
    variant.conn = ConnTokenSet::fromJson(conn);
    variant.brand = BrandTokens::fromJson(brand);
    variant.bg = requiredColor(canvas, "bg");
    const bool dark = inferDark(variant.bg);
    variant.surfaces = SurfaceTokenSet::fromJson(requiredObject(object, "surfaces"));
    variant.onSurfaceDim = requiredColor(requiredObject(object, "text"), "onSurfaceDim");
    variant.mascot = MascotTokenSet::fromJson(optionalObject(object, "mascot"), variant.brand);
    variant.eye = EyeTokenSet::fromJson(optionalObject(object, "eye"), variant.brand, dark);
    return variant;
}

} // namespace tarvel
