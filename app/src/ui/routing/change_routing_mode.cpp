/*
 * Runs one mode change as a coroutine: it turns back while another is applying, clears the old
 * toast, then awaits the notifier. A failure is kept as a flag and reported after the wait.
 */
#include "ui/routing/change_routing_mode.h"

#include "data/session/routing_mode_providers.h"
#include "i18n/app_localizations.h"

namespace tarvel {

QCoro::Task<void> changeRoutingMode(std::shared_ptr<ActionContext> context, state::ProviderContainer& container,
                                    RoutingMode mode) {
    if (container.read(routingModeApplyStatusProvider) == RoutingModeApplyStatus::applying) {
        co_return;
    }
    const AppLocalizations& texts = context->localizations();
    context->dismissToast();
    bool applyFailed = false;
    bool saveFailed = false;
    try {
        auto notifier = container.notifier(routingModeProvider);
        auto setting = notifier->set(mode);
        co_await setting;
    } catch (const RoutingModeApplyException&) {
        applyFailed = true;
    } catch (...) {
        saveFailed = true;
    }
    // The screen may have closed during the wait; the outcome is then dropped without a message.
    if (!context->stillShown()) {
        co_return;
    }
    if (applyFailed) {
        context->showErrorToast(texts.routingModeApplyFailed());
    } else if (saveFailed) {
        context->showErrorToast(texts.routingModeSaveFailed());
    }
}

} // namespace tarvel
