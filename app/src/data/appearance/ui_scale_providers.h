#pragma once

#include "state/provider.h"

namespace tarvel {

/// The device pixel ratio of the application's first window (else the primary screen's; 0 when
/// there is no display). Tests fix another.
extern const state::Provider<double> displayPixelRatioProvider;
/// The automatic UI scale for that ratio (`suggestUiScale`), computed once.
extern const state::Provider<double> autoUiScaleProvider;
/// The UI scale in force: the manual one when set, else the automatic one; always within the
/// stepper's range, so a hand-edited file cannot collapse the layouts.
extern const state::Provider<double> effectiveUiScaleProvider;

/// The range of the settings screen's scale stepper.
inline constexpr double kUiScaleMin = 0.7;
inline constexpr double kUiScaleMax = 1.6;

} // namespace tarvel
