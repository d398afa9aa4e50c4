#pragma once

#include "base/clock.h"
#include "base/timestamp.h"
#include "texts/subscription_alert.h"

#include <QString>

#include <functional>
#include <optional>

namespace tarvel {

class AppLocalizations;
struct SubscriptionProfile;

/// What is wrong with a subscription. The key is the same in every language: "refused:" and the
/// stored error code, "expired", "exhausted" or "endingSoon"; the announcer stores it and the log
/// view words it again.
struct SubscriptionHeadline {
    QString key;
    SubscriptionAlert alert = SubscriptionAlert::refused;
    QString text;

    bool operator==(const SubscriptionHeadline&) const = default;
};

/// Turns an instant into the date shown in a text.
using SubscriptionDateFormatter = std::function<QString(Timestamp)>;

/// How long before its end a subscription counts as ending soon.
inline constexpr Duration kSubscriptionEndingSoonWindow = std::chrono::hours(72);

inline constexpr QLatin1StringView kRefusedHeadlinePrefix{"refused:"};

/// The headline of `profile` at `now`: a stored refresh error first, else what the stored quota
/// says; none when all is well. The ending-soon text names the end date only when `formatDate`
/// is given.
[[nodiscard]] std::optional<SubscriptionHeadline> subscriptionHeadline(const AppLocalizations& catalogue,
                                                                       const SubscriptionProfile& profile,
                                                                       Timestamp now,
                                                                       const SubscriptionDateFormatter& formatDate = {});

/// "This subscription ends soon — …", followed by " (until <date>)" when a date is given.
[[nodiscard]] QString subscriptionEndingSoonText(const AppLocalizations& catalogue,
                                                 const std::optional<QString>& date);

} // namespace tarvel
