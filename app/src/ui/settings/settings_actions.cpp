/*
 * Fills the table of flows with the application's own functions, each behind a lambda that passes
 * on its arguments and returns the flow's task.
 */
#include "ui/settings/settings_actions.h"

#include "ui/protection/protection_flow.h"
#include "ui/protection/protection_removal.h"

namespace tarvel {

SettingsActions defaultSettingsActions() {
    SettingsActions actions;
    // Inside the lambda the name means the free function, not the member being assigned, so the
    // call does not recurse.
    actions.setCaptureMode = [](std::shared_ptr<ActionContext> context, state::ProviderContainer& container,
                                CaptureMode mode) { return setCaptureMode(std::move(context), container, mode); };
    actions.uninstallProtectionService = [](std::shared_ptr<ActionContext> context, state::ProviderContainer& container) {
        return uninstallProtectionService(std::move(context), container);
    };
    actions.uninstallAppFromMachine = [](std::shared_ptr<ActionContext> context, state::ProviderContainer& container) {
        return uninstallAppFromMachine(std::move(context), container);
    };
    return actions;
}

} // namespace tarvel
