#pragma once

#include "base/clock.h"
#include "base/timestamp.h"
#include "subscription/subscription_userinfo.h"

#include <optional>

namespace tarvel {

/// The health of a subscription computed from its stored quota.
enum class SubscriptionLife { unknown, expired, exhausted, endingSoon, active };

/// Classifies the quota at `now`; `endingSoon` only when `warnWithin` is given and the end falls
/// before `now` plus it.
[[nodiscard]] SubscriptionLife subscriptionLife(const std::optional<SubscriptionUserinfo>& info, Timestamp now,
                                                std::optional<Duration> warnWithin = std::nullopt);

} // namespace tarvel
