/*
 * Builds the headline for a subscription that has a problem: a stable key, an alert kind and a
 * text. A stored refresh error decides alone; otherwise the life computed from the stored quota
 * and `now` does. Texts for refusals, expiry and used-up data come from `subscriptionErrorText`,
 * so both routes share the same wording.
 */
#include "texts/subscription_headline.h"

#include "i18n/app_localizations.h"
#include "subscription/subscription_error_codes.h"
#include "subscription/subscription_life.h"
#include "subscription/subscription_profile.h"
#include "texts/subscription_error_text.h"

namespace tarvel {

QString subscriptionEndingSoonText(const AppLocalizations& catalogue, const std::optional<QString>& date) {
    return date ? catalogue.subscriptionEndingSoonUntil(*date) : catalogue.subscriptionEndingSoon();
}

std::optional<SubscriptionHeadline> subscriptionHeadline(const AppLocalizations& catalogue,
                                                         const SubscriptionProfile& profile, Timestamp now,
                                                         const SubscriptionDateFormatter& formatDate) {
    // A refusal on record goes before anything the quota says.
    if (profile.lastRefreshError) {
        const QString& code = *profile.lastRefreshError;
        // Two refusals get an alert of their own; the rest, unknown codes included, count as
        // `refused`.
        const SubscriptionAlert alert = code == subscription_codes::expired     ? SubscriptionAlert::expired
                                        : code == subscription_codes::overQuota ? SubscriptionAlert::exhausted
                                                                                : SubscriptionAlert::refused;
        // The raw code goes into the key: "sub_fetch_failed" gives "refused:sub_fetch_failed". An
        // expiry reported as a refusal thus has a different key from the "expired" found through
        // the quota.
        return SubscriptionHeadline{kRefusedHeadlinePrefix + code, alert,
                                    subscriptionErrorText(catalogue, code, profile.boundDevice, profile.boundDeviceNo)};
    }
    switch (subscriptionLife(profile.userinfo, now, kSubscriptionEndingSoonWindow)) {
    case SubscriptionLife::expired:
        return SubscriptionHeadline{QStringLiteral("expired"), SubscriptionAlert::expired,
                                    subscriptionErrorText(catalogue, subscription_codes::expired)};
    case SubscriptionLife::exhausted:
        return SubscriptionHeadline{QStringLiteral("exhausted"), SubscriptionAlert::exhausted,
                                    subscriptionErrorText(catalogue, subscription_codes::overQuota)};
    case SubscriptionLife::endingSoon: {
        std::optional<QString> date;
        // An empty `std::function` throws when called, so it is tested first. Reading `userinfo`
        // relies on `endingSoon` being reported only for a profile that has it.
        if (formatDate && profile.userinfo->expire) {
            date = formatDate(*profile.userinfo->expire);
        }
        return SubscriptionHeadline{QStringLiteral("endingSoon"), SubscriptionAlert::endingSoon,
                                    subscriptionEndingSoonText(catalogue, date)};
    }
    // A life that cannot be told raises no headline, the same as a healthy one.
    case SubscriptionLife::unknown:
    case SubscriptionLife::active:
        break;
    }
    return std::nullopt;
}

} // namespace tarvel
