#pragma once

#include "subscription/subscription_exception.h"
#include "subscription/subscription_profile.h"

#include <optional>

namespace tarvel {

/// The outcome of `refreshSubscription`: the fresh stored profile, or the subscription failure;
/// both none when the refresh failed for a reason that carries no subscription code.
struct SubscriptionRefreshResult {
    std::optional<SubscriptionProfile> profile;
    std::optional<SubscriptionException> error;
};

} // namespace tarvel
