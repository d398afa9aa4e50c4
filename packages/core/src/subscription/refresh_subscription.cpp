#include "subscription/refresh_subscription.h"

#include "subscription/subscription_refusals.h"

namespace tarvel {

QCoro::Task<SubscriptionRefreshResult> refreshSubscription(std::shared_ptr<SubscriptionRepository> repository,
                                                           std::shared_ptr<SubscriptionService> service,
                                                           SubscriptionProfile profile,
                                                           std::shared_ptr<SubscriptionRefreshObserver> observer) {
    std::optional<SubscriptionRefreshTicket> ticket;
    if (observer) {
        ticket = observer->refreshStarted(profile.id);
    }
    std::optional<SubscriptionException> refused;
    bool otherFailure = false;
    try {
        auto refreshing = service->refresh(profile);
        auto fresh = co_await refreshing;
        auto storing = repository->add(fresh);
        co_await storing;
        if (ticket) {
            observer->refreshSucceeded(*ticket);
        }
        co_return SubscriptionRefreshResult{std::move(fresh), std::nullopt};
    } catch (const SubscriptionException& e) {
        refused = e;
    } catch (...) {
        otherFailure = true;
    }
    if (otherFailure || !refused) {
        co_return SubscriptionRefreshResult{};
    }
    if (ticket && isSessionRefusal(refused->code())) {
        observer->refreshRefused(*ticket, refused->code());
    }
    const auto failed = profile.copyWith(refused->code(), refused->providerPageUrl(), refused->boundDevice(),
                                         refused->deviceNo(), refused->devices());
    try {
        auto storing = repository->add(failed);
        co_await storing;
    } catch (...) {
        // The failure is reported through the result even when it could not be written down.
    }
    co_return SubscriptionRefreshResult{std::nullopt, refused};
}

} // namespace tarvel
