/*
 * Computes dialog width limits and picks the navigation type.
 */
#include "theme/layout_tokens.h"

#include <cmath>

namespace tarvel {

DialogConstraints dialogConstraintsFor(double scale) {
    return {280 * scale, 560 * scale};
}

NavigationType navigationTypeForWidth(double width) {
    // NaN fails every `>=` comparison, so it needs its own test to reach the rail.
    if (std::isnan(width) || width >= 600) {
        return NavigationType::rail;
    }
    return NavigationType::bottomBar;
}

} // namespace tarvel
