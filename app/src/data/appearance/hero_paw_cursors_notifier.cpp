#include "data/appearance/hero_paw_cursors_notifier.h"

#include "data/application/base_providers.h"
#include "data/settings/color_palette_id_notifier.h"
#include "data/appearance/palette_providers.h"
#include "data/settings/stored_settings.h"

#include <QDebug>

namespace tarvel {

namespace {

/// The pair one build made; the build's disposal hook empties it, also while `create` still runs.
struct HeldPair {
    std::shared_ptr<HeroPawCursors> pair;
    bool released = false;

    void release() {
        released = true;
        if (auto held = std::exchange(pair, nullptr)) {
            held->dispose();
        }
    }
};

} // namespace

const state::Provider<std::shared_ptr<CustomCursorService>> customCursorServiceProvider(
    "customCursorServiceProvider",
    [](state::Ref) -> std::shared_ptr<CustomCursorService> { return std::make_shared<QtCustomCursorService>(); });

const state::StateProvider<double> mainViewPixelRatioProvider(
    "mainViewPixelRatioProvider", [](state::Ref) { return PawCursorRenderer::mainViewPixelRatio(); });

const state::Provider<std::shared_ptr<HeroPawCursorsFactory>> heroPawCursorsFactoryProvider(
    "heroPawCursorsFactoryProvider", [](state::Ref ref) -> std::shared_ptr<HeroPawCursorsFactory> {
        const double ratio = ref.watch(mainViewPixelRatioProvider);
        return std::make_shared<PawCursorRenderer>(ref.watch(customCursorServiceProvider),
                                                   ref.watch(assetBundleProvider), [ratio] { return ratio; });
    });

QCoro::Task<std::shared_ptr<HeroPawCursors>> HeroPawCursorsNotifier::build() {
    auto self = sharedSelf<HeroPawCursorsNotifier>();
    const state::Ref r = ref();
    if (!r.watch(brandConfigProvider).features.pawCursors) {
        co_return std::shared_ptr<HeroPawCursors>();
    }
    (void)r.watch(colorPaletteIdProvider);
    const std::optional<ThemeMode> mode = r.watch(themeModeProvider).value();
    const ColorPalette palette = r.watch(activeColorPaletteProvider);
    const PaletteVariant variant =
        resolveThemeBrightness(mode.value_or(ThemeMode::dark)) == Brightness::dark ? palette.dark : palette.light;
    // The pair of the previous build was disposed by that build's hook, before this one started.
    auto held = std::make_shared<HeldPair>();
    r.onDispose([held] { held->release(); });
    // Watched: a display of another pixel ratio makes a new factory, and so a new pair.
    auto factory = r.watch(heroPawCursorsFactoryProvider);
    std::shared_ptr<HeroPawCursors> made;
    try {
        auto creating = factory->create(variant);
        made = co_await creating;
    } catch (const std::exception& e) {
        qDebug().noquote() << "[hero] paw cursors unavailable: " + QString::fromUtf8(e.what());
        co_return std::shared_ptr<HeroPawCursors>();
    } catch (...) {
        qDebug().noquote() << "[hero] paw cursors unavailable: unknown failure";
        co_return std::shared_ptr<HeroPawCursors>();
    }
    if (held->released) {
        // Rebuilt or disposed while the pair was made: nobody will hold it.
        if (made) {
            made->dispose();
        }
        co_return std::shared_ptr<HeroPawCursors>();
    }
    held->pair = made;
    co_return made;
}

const state::AsyncNotifierProvider<HeroPawCursorsNotifier> heroPawCursorsProvider("heroPawCursorsProvider");

} // namespace tarvel
