#include "subscription/refresh_subscription.h"

#include "subscription/subscription_refusals.h"

namespace tarvel {

std::optional<SubscriptionProfile> withFetchedFields(const SubscriptionProfile& stored,
                                                     const SubscriptionProfile& started,
                                                     const SubscriptionProfile& fresh) {
    if (stored.url != started.url) {
        return std::nullopt;
    }
    SubscriptionProfile out = stored;
    out.kind = fresh.kind;
    out.homeRegion = fresh.homeRegion;
    out.userinfo = fresh.userinfo;
    out.rawYaml = fresh.rawYaml;
    out.updatedAt = fresh.updatedAt;
    if (!stored.updateIntervalManual) {
        out.updateIntervalHours = fresh.updateIntervalHours;
    }
    out.lastRefreshError = fresh.lastRefreshError;
    out.providerPageUrl = fresh.providerPageUrl;
    out.boundDevice = fresh.boundDevice;
    out.boundDeviceNo = fresh.boundDeviceNo;
    out.devices = fresh.devices;
    return out;
}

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
        const SubscriptionProfile fresh = co_await refreshing;
        // The fetch took a while: the user may have removed, renamed or re-pointed the record.
        auto storing = repository->update(profile.id, [&profile, &fresh](const SubscriptionProfile& stored) {
            return withFetchedFields(stored, profile, fresh);
        });
        std::optional<SubscriptionProfile> stored = co_await storing;
        if (!stored) {
            co_return SubscriptionRefreshResult{};
        }
        if (ticket) {
            observer->refreshSucceeded(*ticket);
        }
        co_return SubscriptionRefreshResult{std::move(stored), std::nullopt};
    } catch (const SubscriptionException& e) {
        refused = e;
    } catch (...) {
        otherFailure = true;
    }
    if (otherFailure || !refused) {
        co_return SubscriptionRefreshResult{};
    }
    bool kept = false;
    try {
        auto storing = repository->update(profile.id, [&profile, &refused](const SubscriptionProfile& stored)
                                                          -> std::optional<SubscriptionProfile> {
            if (stored.url != profile.url) {
                return std::nullopt;
            }
            return stored.copyWith(refused->code(), refused->providerPageUrl(), refused->boundDevice(),
                                   refused->deviceNo(), refused->devices());
        });
        const std::optional<SubscriptionProfile> stored = co_await storing;
        kept = stored.has_value();
    } catch (...) {
        // The failure is reported through the result even when it could not be written down.
        kept = true;
    }
    if (!kept) {
        co_return SubscriptionRefreshResult{};
    }
    if (ticket && isSessionRefusal(refused->code())) {
        observer->refreshRefused(*ticket, refused->code());
    }
    co_return SubscriptionRefreshResult{std::nullopt, refused};
}

} // namespace tarvel
