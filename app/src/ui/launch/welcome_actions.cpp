#include "ui/launch/welcome_actions.h"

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
    actions.openProviderPage = providerPageOpener(container);
    return actions;
}

} // namespace tarvel
