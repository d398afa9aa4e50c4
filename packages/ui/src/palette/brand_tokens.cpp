/*
 * Reads a variant's brand colours from JSON, filling in eye colours that are absent from the ones
 * already read, and lists the members by name so that other code can walk them. Later defaults
 * build on earlier results, so the order of reading matters.
 */
#include "palette/brand_tokens.h"

#include "palette/palette_json.h"

#include <array>

namespace tarvel {

namespace {

// A dark ink is its own pupil; a light one would vanish in the iris, so the pupil is mixed from
// deepened accent and primary instead.
Color defaultPupil(const Color& onPrimary, const Color& accent, const Color& primary) {
    // Below this luma the ink is dark enough to be used unchanged.
    if (onPrimary.rawLuma() < 0.42) {
        return onPrimary;
    }
    return Color::lerp(accent.deepen(0.35), primary.deepen(0.55), 0.55);
}

} // namespace

BrandTokens BrandTokens::fromJson(const Json& object) {
    using namespace palette_json;
    expectObject(object, "\"brand\"");
    BrandTokens brand;
    brand.primary = requiredColor(object, "primary");
    brand.primaryHi = requiredColor(object, "primaryHi");
    brand.onPrimary = requiredColor(object, "onPrimary");
    brand.secondary = requiredColor(object, "secondary");
    brand.accent = requiredColor(object, "accent");
    brand.tertiary = requiredColor(object, "tertiary");
    brand.power = requiredColor(object, "power");
    // The iris colours fall back on `primary`, which has to be set by now.
    brand.iris = optionalColor(object, "iris").value_or(brand.primary);
    brand.irisMuted = optionalColor(object, "irisMuted").value_or(brand.primary.deepen(0.38));
    brand.pupil = optionalColor(object, "pupil").value_or(defaultPupil(brand.onPrimary, brand.accent, brand.primary));
    // Derived from the resolved pupil, so a file that gives only "pupil" still gets a matching
    // deeper shade.
    brand.pupilDeep = optionalColor(object, "pupilDeep").value_or(brand.pupil.deepen(0.22));
    return brand;
}

std::span<const ColorField<BrandTokens>> BrandTokens::fields() {
    // Static because the returned span only points at the array and must outlive the call.
    static const std::array<ColorField<BrandTokens>, 11> list{{
        {"primary", &BrandTokens::primary},
        {"primaryHi", &BrandTokens::primaryHi},
        {"onPrimary", &BrandTokens::onPrimary},
        {"secondary", &BrandTokens::secondary},
        {"accent", &BrandTokens::accent},
        {"tertiary", &BrandTokens::tertiary},
        {"power", &BrandTokens::power},
        {"iris", &BrandTokens::iris},
        {"irisMuted", &BrandTokens::irisMuted},
        {"pupil", &BrandTokens::pupil},
        {"pupilDeep", &BrandTokens::pupilDeep},
    }};
    return list;
}

} // namespace tarvel
