#include "display/ui_scale.h"

#include <algorithm>

namespace tarvel {

double suggestUiScale(double ratio) {
    if (!(ratio > 0)) {
        return 1.0;
    }
    return std::clamp(1.3 / ratio, 0.8, 1.3);
}

double uiScaleDamping(double systemTextScale) {
    if (systemTextScale >= 1.5) {
        return 0.2;
    }
    if (systemTextScale >= 1.25) {
        return 0.45;
    }
    return 1.0;
}

double composeTextScale(double uiScale, double systemTextScale) {
    if (uiScale == 1.0) {
        return systemTextScale;
    }
    return systemTextScale * (1.0 + (uiScale - 1.0) * uiScaleDamping(systemTextScale));
}

double composeIconScale(double uiScale, double systemTextScale) {
    if (!(systemTextScale > 0)) {
        return uiScale;
    }
    if (uiScale == 1.0) {
        return 1.0;
    }
    return 1.0 + (uiScale - 1.0) * uiScaleDamping(systemTextScale);
}

} // namespace tarvel
