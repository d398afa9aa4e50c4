#include "ui/theme/theme_feed.h"

#include "data/appearance/palette_providers.h"
#include "data/settings/stored_settings.h"
#include "data/appearance/ui_scale_providers.h"
#include "display/ui_scale.h"

#include <QPointer>

namespace tarvel {

ThemeFeed::ThemeFeed(state::ProviderContainer& container, ThemeInputs& inputs, double systemTextScale,
                     QObject* parent)
    : ViewModel(container, parent) {
    // The inputs may go first (the engine's theme falls back to its own then): stop feeding them.
    QPointer<ThemeInputs> target(&inputs);
    watch(activeColorPaletteProvider, [target](const ColorPalette& palette) {
        if (target) {
            target->setPalette(palette);
        }
    });
    watch(themeModeProvider, [target](const state::AsyncValue<ThemeMode>& mode) {
        if (target) {
            // Loading (or failed) without a value: the dark theme; a reload keeps the last mode.
            target->setThemeMode(mode.value());
        }
    });
    watch(effectiveUiScaleProvider, [target, systemTextScale](const double& scale) {
        if (target) {
            target->setScales(composeTextScale(scale, systemTextScale), composeIconScale(scale, systemTextScale));
        }
    });
}

} // namespace tarvel
