#include "controls/layout_fit.h"

#include <algorithm>
#include <cmath>

namespace tarvel {

double fittedTitleScale(double available, double minimum, double needed) {
    // A NaN width fails every comparison below, so it is turned away first.
    if (!std::isfinite(available) || std::isnan(needed) || available <= 0 || needed <= 0 || needed <= available) {
        return 1;
    }
    return std::max(minimum, available / needed * 0.98);
}

} // namespace tarvel
