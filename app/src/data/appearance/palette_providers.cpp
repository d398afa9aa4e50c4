/*
 * Loads the palette catalogue asynchronously and derives the palette in force from it and the
 * chosen id, again whenever either changes.
 */
#include "data/appearance/palette_providers.h"

#include "data/application/base_providers.h"
#include "data/settings/color_palette_id_notifier.h"

namespace tarvel {

const state::FutureProvider<ColorPaletteCatalog> colorPaletteCatalogProvider(
    "colorPaletteCatalogProvider", [](state::Ref ref) -> QCoro::Task<ColorPaletteCatalog> {
        // Read, not watched: a change of the bundle provider does not load the catalogue again.
        auto loading = ColorPaletteCatalog::loadFromAssets(ref.read(assetBundleProvider));
        ColorPaletteCatalog catalog = co_await loading;
        co_return catalog;
    });

const state::Provider<ColorPalette> activeColorPaletteProvider("activeColorPaletteProvider", [](state::Ref ref) {
    const auto catalog = ref.watch(colorPaletteCatalogProvider);
    const auto id = ref.watch(colorPaletteIdProvider);
    return activePaletteFor(catalog.value() ? &*catalog.value() : nullptr, id.value());
});

} // namespace tarvel
