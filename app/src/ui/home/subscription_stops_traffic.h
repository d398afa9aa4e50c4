#pragma once

#include "base/timestamp.h"

namespace tarvel {

struct SubscriptionProfile;

/// Whether the provider has stopped serving `profile` at `now`: a stored refusal as expired,
/// reissued, disabled or over quota; with no refusal on record, a quota whose period has run out
/// or whose data is used up. Any other stored error says nothing about the quota.
[[nodiscard]] bool subscriptionStopsTraffic(const SubscriptionProfile& profile, Timestamp now);

} // namespace tarvel
