#include "ui/settings/settings_actions.h"

#include "ui/protection/protection_flow.h"

namespace tarvel {

SettingsActions defaultSettingsActions() {
    SettingsActions actions;
    actions.setCaptureMode = [](std::shared_ptr<ActionContext> context, state::ProviderContainer& container,
                                CaptureMode mode) { return setCaptureMode(std::move(context), container, mode); };
    return actions;
}

} // namespace tarvel
