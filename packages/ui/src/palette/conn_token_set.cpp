/*
 * Reads the five connection colours through the shared `requiredColors` helper and supplies the
 * table that ties each JSON name to its member; the table is static because the returned span
 * points into it.
 */
#include "palette/conn_token_set.h"

#include "palette/palette_json.h"

#include <array>

namespace tarvel {

ConnTokenSet ConnTokenSet::fromJson(const Json& object) {
    return palette_json::requiredColors<ConnTokenSet>(object, "\"conn\"");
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
