#include "ui/settings/settings_actions.h"

namespace tarvel {

SettingsActions defaultSettingsActions() {
    return {};
}

} // namespace tarvel
