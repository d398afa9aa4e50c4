/*
 * Reads the surface colours through the shared requiredColors template, which walks the field
 * table defined here; a colour added to the struct must be listed there too, or it is not read
 * from the JSON.
 */
#include "palette/surface_token_set.h"

#include "palette/palette_json.h"

#include <array>

namespace tarvel {

SurfaceTokenSet SurfaceTokenSet::fromJson(const Json& object) {
    return palette_json::requiredColors<SurfaceTokenSet>(object, "\"surfaces\"");
}

std::span<const ColorField<SurfaceTokenSet>> SurfaceTokenSet::fields() {
    static const std::array<ColorField<SurfaceTokenSet>, 5> list{{
        {"card", &SurfaceTokenSet::card},
        {"raised", &SurfaceTokenSet::raised},
        {"track", &SurfaceTokenSet::track},
        {"hairline", &SurfaceTokenSet::hairline},
        {"hairlineStrong", &SurfaceTokenSet::hairlineStrong},
    }};
    return list;
}

} // namespace tarvel
