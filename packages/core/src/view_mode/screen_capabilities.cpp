#include "view_mode/screen_capabilities.h"

namespace tarvel {

ScreenCapabilities resolveCapabilities(ViewMode mode) {
    const bool advanced = mode == ViewMode::advanced;
    return ScreenCapabilities{true, advanced, advanced};
}

} // namespace tarvel
