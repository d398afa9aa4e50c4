#pragma once

#include "palette/palette_variant.h"

#include <QString>

namespace tarvel {

/// One named palette of the catalogue: a dark and a light variant.
struct ColorPalette {
    /// The key in the catalogue and in the settings file.
    QString id;
    /// The key of the display name in the message catalogue.
    QString labelKey;
    PaletteVariant dark;
    PaletteVariant light;

    /// Reads a palette file's object. Throws PaletteTypeError or PaletteFormatError.
    [[nodiscard]] static ColorPalette fromJson(const Json& object);
    /// "warm-caramel", compiled in: it stands in whenever the catalogue is not available.
    [[nodiscard]] static const ColorPalette& builtIn();

    bool operator==(const ColorPalette&) const = default;
};

} // namespace tarvel
