/*
 * Arithmetic for a list of equal-height rows; a row height that is not positive gets a fixed
 * answer.
 */
#include "ui/settings/core_versions_layout.h"

#include <algorithm>
#include <cmath>

namespace tarvel {

double activeRowScrollOffset(int activeIndex, int count, int visibleRows, double rowHeight) {
    if (activeIndex < 0 || !(rowHeight > 0)) {
        return 0;
    }
    const double largest = std::max(0.0, (count - visibleRows) * rowHeight);
    // With 10 rows, 4 visible, each 20 high, index 6 gives 60, while index 1 gives -40, clamped to
    // 0.
    return std::clamp((activeIndex - visibleRows + 1) * rowHeight, 0.0, largest);
}

int coreVersionsVisibleRows(double available, double rowHeight) {
    if (!(rowHeight > 0) || !std::isfinite(available)) {
        return 1;
    }
    return std::max(1, static_cast<int>(std::floor(available / rowHeight)));
}

} // namespace tarvel
