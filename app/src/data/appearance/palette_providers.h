#pragma once

#include "palette/color_palette.h"
#include "palette/color_palette_catalog.h"
#include "state/future_provider.h"
#include "state/provider.h"

namespace tarvel {

/// The palette catalogue, read once from the assets of `assetBundleProvider`.
extern const state::FutureProvider<ColorPaletteCatalog> colorPaletteCatalogProvider;
/// The palette in force: the built-in one while the catalogue or the chosen id has no value, else
/// the catalogue's palette of that id, else the catalogue's default palette.
extern const state::Provider<ColorPalette> activeColorPaletteProvider;

} // namespace tarvel
