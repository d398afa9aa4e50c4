#pragma once

#include "subscription/subscription_exception.h"
#include "subscription/subscription_profile.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace tarvel {

enum class RefusedConnectAction { connect, refuse };

/// Whether a fresh connect goes ahead for a subscription that the provider refused last time.
struct RefusedConnectDecision {
    RefusedConnectAction action = RefusedConnectAction::connect;
    QString reason;
    /// The copy the provider served again; the caller stores and uses it.
    std::optional<SubscriptionProfile> refreshedProfile;
    /// The provider's refusal, shown instead of connecting.
    std::optional<SubscriptionException> failure;
    bool notable = false;
};

/// Asks the provider once more before connecting when the profile carries a refusal on record: served
/// again connects with the fresh copy, refused again refuses, an unreachable provider connects with
/// the stored configuration. A profile without a refusal is never fetched. Never fails.
QCoro::Task<RefusedConnectDecision>
recheckRefusedProfile(SubscriptionProfile profile,
                      std::function<QCoro::Task<SubscriptionProfile>(const SubscriptionProfile&)> refetch);

} // namespace tarvel
