#include "ui/launch/welcome_actions.h"

#include "data/subscription_providers.h"
#include "subscription/subscription_service.h"

namespace tarvel {

WelcomeActions welcomeActionsFor(state::ProviderContainer& container) {
    WelcomeActions actions;
    actions.importSubscription = [&container](std::shared_ptr<ActionContext>, QString address,
                                              std::function<void()>) -> QCoro::Task<SubscriptionProfile> {
        auto service = container.read(subscriptionServiceProvider);
        auto importing = service->import(std::move(address));
        co_return co_await importing;
    };
    actions.openProviderPage = externalProviderPageOpener(container);
    return actions;
}

} // namespace tarvel
