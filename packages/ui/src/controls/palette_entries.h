#pragma once

#include "palette/color_palette.h"

#include <QVariantList>
#include <QVariantMap>

#include <span>

namespace tarvel {

/// A palette as the palette picker shows it: its id, label key and the four swatch colours of
/// each variant ({ id, labelKey, dark: { primary, accent, tertiary, iris }, light: { ... } }).
[[nodiscard]] QVariantMap palettePickerEntry(const ColorPalette& palette);
[[nodiscard]] QVariantList palettePickerEntries(std::span<const ColorPalette> palettes);

} // namespace tarvel
