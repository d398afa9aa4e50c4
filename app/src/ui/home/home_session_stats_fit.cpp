/*
 * Sizes the power button and uses that size to tell whether the statistics fit beside it.
 */
#include "ui/home/home_session_stats_fit.h"

#include <algorithm>

namespace tarvel {

double homeHeroSize(double textScale, double availableHeight) {
    return std::clamp(std::min(188 * textScale, 0.3 * availableHeight), 168.0, 300.0);
}

bool homeSessionStatsFitOverlay(QSizeF available, double textScale, double statsWidth) {
    const bool isShort = 0.3 * available.height() < 188 * textScale;
    if (!isShort) {
        return true;
    }
    const double hero = homeHeroSize(textScale, available.height());
    // For 800 × 500 at scale 1 the button is 168, which leaves (800 - 168) / 2 - 24 = 292 for the
    // statistics.
    return (available.width() - hero) / 2 - 24 >= statsWidth;
}

} // namespace tarvel
