/*
 * Settles which palette id is in use. The build needs the catalogue before it can judge the stored
 * id, and it replaces a retired id before the lookup, so an old choice leads to its successor
 * instead of the default.
 */
#include "data/settings/color_palette_id_notifier.h"

#include "data/appearance/palette_providers.h"

namespace tarvel {

std::optional<QString> ColorPaletteIdNotifier::replacementOf(const QString& id) {
    static const std::pair<const char*, const char*> retired[] = {
        {"sunset-coral", "forest-moss"},
        {"berry-wine", "forest-moss"},
        {"dusty-rose", "powder-blush"},
        {"forge-steel", "blood-earth"},
    };
    // One pass is enough, since no successor is itself in the retired column.
    for (const auto& [old, successor] : retired) {
        if (id == QLatin1String(old)) {
            return QString::fromLatin1(successor);
        }
    }
    return std::nullopt;
}

QCoro::Task<QString> ColorPaletteIdNotifier::build() {
    auto self = sharedSelf<ColorPaletteIdNotifier>();
    auto store = ref().watch(appSettingsStoreProvider);
    auto cataloguing = ref().watchFuture(colorPaletteCatalogProvider);
    const ColorPaletteCatalog catalog = co_await cataloguing;
    auto loading = load(*store);
    QString id = co_await loading;
    // A stored "berry-wine" becomes "forest-moss" and is saved at once, so the next build finds
    // nothing to replace. A failing save fails the build.
    if (auto successor = replacementOf(id)) {
        id = *successor;
        auto saving = save(*store, id);
        co_await saving;
    }
    if (!id.isEmpty() && catalog.byId(id) != nullptr) {
        co_return id;
    }
    // Watched only on this path: while the stored id is valid, this build does not depend on the
    // brand.
    const QString brandDefault = ref().watch(brandConfigProvider).defaultPaletteId;
    if (catalog.byId(brandDefault) != nullptr) {
        co_return brandDefault;
    }
    co_return catalog.defaultId();
}

QCoro::Task<QString> ColorPaletteIdNotifier::load(AppSettingsStore& store) {
    auto loading = store.loadPaletteId();
    const std::optional<QString> stored = co_await loading;
    co_return stored.value_or(QString());
}

QCoro::Task<void> ColorPaletteIdNotifier::save(AppSettingsStore& store, QString id) {
    auto saving = store.savePaletteId(std::move(id));
    co_await saving;
}

const state::AsyncNotifierProvider<ColorPaletteIdNotifier> colorPaletteIdProvider("colorPaletteIdProvider");

} // namespace tarvel
