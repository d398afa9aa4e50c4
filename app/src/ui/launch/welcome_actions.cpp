/*
 * Binds the welcome screen's four actions to one container, which the closures hold by reference.
 * The caller passes the action context on each call, so one set of actions can serve several
 * screens.
 */
#include "ui/launch/welcome_actions.h"

#include "ui/routes/qr_scan/qr_scan_flow.h"
#include "ui/routing/action_context.h"
#include "ui/subscriptions/open_provider_page.h"
#include "ui/subscriptions/subscription_dialogs.h"

namespace tarvel {

WelcomeActions welcomeActionsFor(state::ProviderContainer& container) {
    WelcomeActions actions;
    actions.importSubscription = [&container](std::shared_ptr<ActionContext> context, QString address,
                                              std::function<void()> onAsk) {
        return importSubscriptionWithConsent(std::move(context), container, std::move(address), std::move(onAsk));
    };
    actions.showRefusal = [&container](std::shared_ptr<ActionContext> context, SubscriptionException refusal) {
        return showSubscriptionRefusal(std::move(context), container, std::move(refusal));
    };
    // The screen shows its scan button only where the host has a scanner.
    actions.scan = [&container](std::shared_ptr<ActionContext> context) -> QCoro::Task<std::optional<QUrl>> {
        QQuickItem* from = context->screen();
        // A screen that is already gone gives the same result as a scan closed without an address.
        if (!from) {
            co_return std::nullopt;
        }
        // The captured reference lives in the closure, not in the coroutine's frame, so it is used
        // before the wait and not after.
        auto scanning = scanSubscriptionQr(container, from);
        co_return co_await scanning;
    };
    actions.openProviderPage = providerPageOpener(container);
    return actions;
}

} // namespace tarvel
