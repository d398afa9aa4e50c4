#pragma once

#include "base/yaml_json.h"
#include "color/color_fields.h"

namespace tarvel {

/// Surface colours of one variant: cards, raised areas, pill tracks and hairlines.
struct SurfaceTokenSet {
    Color card;
    Color raised;
    Color track;
    Color hairline;
    Color hairlineStrong;

    /// Every colour is required. Throws PaletteTypeError or PaletteFormatError.
    [[nodiscard]] static SurfaceTokenSet fromJson(const Json& object);
    [[nodiscard]] static std::span<const ColorField<SurfaceTokenSet>> fields();

    bool operator==(const SurfaceTokenSet&) const = default;
};

} // namespace tarvel
