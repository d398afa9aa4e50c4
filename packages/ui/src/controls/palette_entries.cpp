/*
 * Turns palettes into nested maps for the picker: the list function calls the single-palette one,
 * which builds one swatch map per variant. Readers look the values up by the literal keys, so a
 * renamed key must change on their side too.
 */
#include "controls/palette_entries.h"

namespace tarvel {

namespace {

QVariantMap swatchOf(const PaletteVariant& variant) {
    return {{QStringLiteral("primary"), variant.brand.primary.toQColor()},
            {QStringLiteral("accent"), variant.brand.accent.toQColor()},
            {QStringLiteral("tertiary"), variant.brand.tertiary.toQColor()},
            {QStringLiteral("iris"), variant.brand.iris.toQColor()}};
}

} // namespace

QVariantMap palettePickerEntry(const ColorPalette& palette) {
    return {{QStringLiteral("id"), palette.id},
            {QStringLiteral("labelKey"), palette.labelKey},
            {QStringLiteral("dark"), swatchOf(palette.dark)},
            {QStringLiteral("light"), swatchOf(palette.light)}};
}

// Keeps the span's order; an empty span gives an empty list.
QVariantList palettePickerEntries(std::span<const ColorPalette> palettes) {
    QVariantList entries;
    entries.reserve(static_cast<qsizetype>(palettes.size()));
    for (const ColorPalette& palette : palettes) {
        entries.append(palettePickerEntry(palette));
    }
    return entries;
}

} // namespace tarvel
