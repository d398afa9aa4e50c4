#pragma once

namespace tarvel {

/// The automatic interface scale for a display of device pixel ratio `ratio`: 1.3 / ratio within
/// 0.8 to 1.3, or 1 when the ratio is not above 0.
[[nodiscard]] double suggestUiScale(double ratio);

/// How strongly the interface scale acts on top of the system text scale: 0.2 from 1.5, 0.45
/// from 1.25, else 1 (so large system text is not blown up further).
[[nodiscard]] double uiScaleDamping(double systemTextScale);

/// The text scale in force: the system's when the interface scale is exactly 1, else the
/// system's times the damped interface scale.
[[nodiscard]] double composeTextScale(double uiScale, double systemTextScale);

/// The factor on the ambient icon size: the interface scale itself when the system scale is not
/// above 0, 1 when the interface scale is exactly 1, else the damped interface scale.
[[nodiscard]] double composeIconScale(double uiScale, double systemTextScale);

} // namespace tarvel
