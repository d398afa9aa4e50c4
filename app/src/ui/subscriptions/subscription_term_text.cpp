/*
 * Turns a subscription's expiry and device counts into the lines a card shows, with the wording
 * taken from the catalogue.
 */
#include "ui/subscriptions/subscription_term_text.h"

#include "i18n/app_localizations.h"

namespace tarvel {

QString subscriptionTermText(const AppLocalizations& catalogue, Timestamp expiry,
                             const SubscriptionDateFormatter& formatDate, Timestamp now) {
    const QString date = formatDate ? formatDate(expiry) : QString();
    // An expiry equal to now already counts as expired. Without a formatter the date part is
    // empty.
    return expiry > now ? catalogue.subscriptionTermUntil(date) : catalogue.subscriptionTermExpired(date);
}

std::optional<QString> subscriptionDevicesText(const AppLocalizations& catalogue,
                                               const std::optional<SubscriptionDevices>& devices) {
    if (!devices) {
        return std::nullopt;
    }
    // The test is for presence, so a total of 0 still takes the "of" form.
    return devices->total ? catalogue.subscriptionDevicesOf(devices->used, *devices->total)
                          : catalogue.subscriptionDevicesUsed(devices->used);
}

} // namespace tarvel
