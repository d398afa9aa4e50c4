#pragma once

#include <QString>

namespace tarvel {

class AppLocalizations;

/// What a subscription's headline reports.
enum class SubscriptionAlert { refused, expired, exhausted, endingSoon };

/// The alert's short label ("Subscription refused", "Data used up", ...).
[[nodiscard]] QString subscriptionAlertLabel(const AppLocalizations& catalogue, SubscriptionAlert alert);

} // namespace tarvel
