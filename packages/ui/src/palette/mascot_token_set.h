#pragma once

#include "base/yaml_json.h"
#include "color/color_fields.h"
#include "palette/brand_tokens.h"

namespace tarvel {

/// The four colours into which the mascot drawing is recoloured.
struct MascotTokenSet {
    Color mark;
    Color coat;
    Color spot;
    Color nose;

    /// `object` may be none (no "mascot" key); every colour is optional, "fur" is an older name of
    /// "mark", and the spot defaults to the brand's primary.
    [[nodiscard]] static MascotTokenSet fromJson(const Json* object, const BrandTokens& brand);
    [[nodiscard]] static std::span<const ColorField<MascotTokenSet>> fields();

    bool operator==(const MascotTokenSet&) const = default;
};

} // namespace tarvel
