/*
 * Decides from stored profile data alone whether the provider has cut traffic off, letting a
 * recorded refresh error outrank the quota.
 */
#include "ui/home/subscription_stops_traffic.h"

#include "subscription/subscription_error_codes.h"
#include "subscription/subscription_life.h"
#include "subscription/subscription_profile.h"

namespace tarvel {

bool subscriptionStopsTraffic(const SubscriptionProfile& profile, Timestamp now) {
    // Any stored error settles the answer here, so an unrelated one gives false even with an
    // expired quota.
    if (const auto& code = profile.lastRefreshError) {
        return *code == subscription_codes::expired || *code == subscription_codes::reissued ||
               *code == subscription_codes::disabled || *code == subscription_codes::overQuota;
    }
    const SubscriptionLife life = subscriptionLife(profile.userinfo, now);
    return life == SubscriptionLife::expired || life == SubscriptionLife::exhausted;
}

} // namespace tarvel
