/*
 * Derives the UI scale in force: a pixel ratio gives a suggested scale, a manual setting overrides
 * it, and the result is clamped.
 */
#include "data/appearance/ui_scale_providers.h"

#include "data/settings/ui_scale_manual_notifier.h"
#include "display/ui_scale.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace tarvel {

namespace {

double firstViewPixelRatio() {
    // The window and screen queries below need a QGuiApplication; under a plain QCoreApplication,
    // or none, the ratio is 0.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
        return 0;
    }
    const auto windows = QGuiApplication::topLevelWindows();
    if (!windows.isEmpty()) {
        return windows.first()->devicePixelRatio();
    }
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        return screen->devicePixelRatio();
    }
    return 0;
}

} // namespace

const state::Provider<double> displayPixelRatioProvider("displayPixelRatioProvider",
                                                        [](state::Ref) { return firstViewPixelRatio(); });

const state::Provider<double> autoUiScaleProvider(
    "autoUiScaleProvider", [](state::Ref ref) { return suggestUiScale(ref.read(displayPixelRatioProvider)); });

const state::Provider<double> effectiveUiScaleProvider("effectiveUiScaleProvider", [](state::Ref ref) {
    // Two layers of optional: a setting without a value yet and a setting left on automatic both
    // become nullopt.
    const std::optional<double> manual = ref.watch(uiScaleManualProvider).value().value_or(std::nullopt);
    const double scale = manual ? *manual : ref.watch(autoUiScaleProvider);
    // A manual 2.0 comes out as 1.6, a 0.5 as 0.7.
    return std::clamp(scale, kUiScaleMin, kUiScaleMax);
});

} // namespace tarvel
