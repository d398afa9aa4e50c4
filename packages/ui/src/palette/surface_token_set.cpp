#include "palette/surface_token_set.h"

#include "palette/palette_json.h"

#include <array>

namespace tarvel {

SurfaceTokenSet SurfaceTokenSet::fromJson(const Json& object) {
    palette_json::expectObject(object, "\"surfaces\"");
    SurfaceTokenSet set;
    set.card = palette_json::requiredColor(object, "card");
    set.raised = palette_json::requiredColor(object, "raised");
    set.track = palette_json::requiredColor(object, "track");
    set.hairline = palette_json::requiredColor(object, "hairline");
    set.hairlineStrong = palette_json::requiredColor(object, "hairlineStrong");
    return set;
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
