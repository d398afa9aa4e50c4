#include "palette/conn_token_set.h"

#include "palette/palette_json.h"

#include <array>

namespace tarvel {

ConnTokenSet ConnTokenSet::fromJson(const Json& object) {
    palette_json::expectObject(object, "\"conn\"");
    ConnTokenSet set;
    set.connected = palette_json::requiredColor(object, "connected");
    set.connecting = palette_json::requiredColor(object, "connecting");
    set.warning = palette_json::requiredColor(object, "warning");
    set.error = palette_json::requiredColor(object, "error");
    set.idle = palette_json::requiredColor(object, "idle");
    return set;
}

std::span<const ColorField<ConnTokenSet>> ConnTokenSet::fields() {
    static const std::array<ColorField<ConnTokenSet>, 5> list{{
        {"connected", &ConnTokenSet::connected},
        {"connecting", &ConnTokenSet::connecting},
        {"warning", &ConnTokenSet::warning},
        {"error", &ConnTokenSet::error},
        {"idle", &ConnTokenSet::idle},
    }};
    return list;
}

} // namespace tarvel
