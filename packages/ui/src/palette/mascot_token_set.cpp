/*
 * Builds the mascot's colours from an optional JSON object, falling back key by key to a built-in
 * constant or, for the spot, to the brand's primary. A static table ties each JSON name to its
 * member, so code can walk the set by name.
 */
#include "palette/mascot_token_set.h"

#include "palette/palette_json.h"

#include <array>

namespace tarvel {

namespace {
constexpr Color kMark = Color::fromArgb(0xFF444444);
constexpr Color kCoat = Color::fromArgb(0xFFFDFDFC);
constexpr Color kNose = Color::fromArgb(0xFFF6A1B1);
} // namespace

MascotTokenSet MascotTokenSet::fromJson(const Json* object, const BrandTokens& brand) {
    using namespace palette_json;
    // Positional, so the values must stay in the struct's member order.
    MascotTokenSet set{kMark, kCoat, brand.primary, kNose};
    if (!object) {
        return set;
    }
    expectObject(*object, "\"mascot\"");
    // Read ahead of "mark", so a malformed "fur" throws even where "mark" would win. With both
    // present "mark" is taken, with neither kMark.
    const auto fur = optionalColor(*object, "fur");
    set.mark = optionalColor(*object, "mark").value_or(fur.value_or(kMark));
    set.coat = optionalColor(*object, "coat").value_or(kCoat);
    set.spot = optionalColor(*object, "spot").value_or(brand.primary);
    set.nose = optionalColor(*object, "nose").value_or(kNose);
    return set;
}

std::span<const ColorField<MascotTokenSet>> MascotTokenSet::fields() {
    static const std::array<ColorField<MascotTokenSet>, 4> list{{
        {"mark", &MascotTokenSet::mark},
        {"coat", &MascotTokenSet::coat},
        {"spot", &MascotTokenSet::spot},
        {"nose", &MascotTokenSet::nose},
    }};
    // The span only points at the array, which is static so that it outlives the call.
    return list;
}

} // namespace tarvel
