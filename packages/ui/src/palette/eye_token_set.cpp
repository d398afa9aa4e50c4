/*
 * Builds a variant's eye colours in two steps: a dark or light preset that takes its iris and
 * pupil from the brand, then overrides from an optional JSON object. The table from `fields` links
 * JSON names to members and drives the overriding.
 */
#include "palette/eye_token_set.h"

#include "palette/palette_json.h"

#include <array>

namespace tarvel {

namespace {

// The initialiser is positional and must follow the member order; the last colour, the limbal
// ring, is the same in both themes.
EyeTokenSet preset(const BrandTokens& brand, std::uint32_t orbit, std::uint32_t lid, std::uint32_t lidHi,
                   std::uint32_t inner, std::uint32_t mid, std::uint32_t edge) {
    return {Color::fromArgb(orbit), Color::fromArgb(lid),  Color::fromArgb(lidHi), Color::fromArgb(inner),
            Color::fromArgb(mid),   Color::fromArgb(edge), brand.irisMuted,        brand.iris,
            brand.pupil,            brand.pupilDeep,       Color::fromArgb(0xFF0E0C0A)};
}

} // namespace

EyeTokenSet EyeTokenSet::darkPreset(const BrandTokens& brand) {
    return preset(brand, 0xFF141210, 0xFF121010, 0xFF1A1816, 0xFFC4BAB0, 0xFF9A9088, 0xFF5C5650);
}

EyeTokenSet EyeTokenSet::lightPreset(const BrandTokens& brand) {
    return preset(brand, 0xFFEDE6DD, 0xFFD4CBC0, 0xFFE0D8CE, 0xFFFFFCF8, 0xFFF8F2EA, 0xFFEDE6DE);
}

EyeTokenSet EyeTokenSet::fromJson(const Json* object, const BrandTokens& brand, bool dark) {
    EyeTokenSet set = dark ? darkPreset(brand) : lightPreset(brand);
    // A null object is valid and leaves the preset as it is.
    if (!object) {
        return set;
    }
    palette_json::expectObject(*object, "\"eye\"");
    // "iris", "pupil" and "pupilDeep" are left out, so those keys have no effect in an "eye"
    // object and the colours stay the brand's.
    static const std::array<const char*, 8> overridable{"orbit",      "lid",       "lidHi",     "scleraInner",
                                                        "scleraMid", "scleraEdge", "irisMuted", "limbalRing"};
    for (const ColorField<EyeTokenSet>& field : fields()) {
        for (const char* key : overridable) {
            // The names are matched as text, so an entry here that differs from its name in
            // `fields` would be skipped without an error.
            if (std::string_view(key) == field.name) {
                // An absent key keeps the preset's colour, so a file may override just one.
                if (auto color = palette_json::optionalColor(*object, key)) {
                    set.*field.member = *color;
                }
            }
        }
    }
    return set;
}

std::span<const ColorField<EyeTokenSet>> EyeTokenSet::fields() {
    // Static, since the span handed out does not own the entries.
    static const std::array<ColorField<EyeTokenSet>, 11> list{{
        {"orbit", &EyeTokenSet::orbit},
        {"lid", &EyeTokenSet::lid},
        {"lidHi", &EyeTokenSet::lidHi},
        {"scleraInner", &EyeTokenSet::scleraInner},
        {"scleraMid", &EyeTokenSet::scleraMid},
        {"scleraEdge", &EyeTokenSet::scleraEdge},
        {"irisMuted", &EyeTokenSet::irisMuted},
        {"iris", &EyeTokenSet::iris},
        {"pupil", &EyeTokenSet::pupil},
        {"pupilDeep", &EyeTokenSet::pupilDeep},
        {"limbalRing", &EyeTokenSet::limbalRing},
    }};
    return list;
}

} // namespace tarvel
