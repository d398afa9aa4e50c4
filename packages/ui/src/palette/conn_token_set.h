#pragma once

#include "base/yaml_json.h"
#include "color/color_fields.h"

namespace tarvel {

/// The five connection-state colours of one variant.
struct ConnTokenSet {
    Color connected;
    Color connecting;
    Color warning;
    Color error;
    Color idle;

    /// Every colour is required. Throws PaletteTypeError or PaletteFormatError.
    [[nodiscard]] static ConnTokenSet fromJson(const Json& object);
    [[nodiscard]] static std::span<const ColorField<ConnTokenSet>> fields();

    bool operator==(const ConnTokenSet&) const = default;
};

} // namespace tarvel
