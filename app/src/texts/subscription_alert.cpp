/*
 * Maps each subscription alert to its short label in the given catalogue.
 */
#include "texts/subscription_alert.h"

#include "i18n/app_localizations.h"

namespace tarvel {

QString subscriptionAlertLabel(const AppLocalizations& catalogue, SubscriptionAlert alert) {
    switch (alert) {
    case SubscriptionAlert::refused:
        return catalogue.subscriptionAlertRefused();
    case SubscriptionAlert::expired:
        return catalogue.subscriptionAlertExpired();
    case SubscriptionAlert::exhausted:
        return catalogue.subscriptionAlertExhausted();
    case SubscriptionAlert::endingSoon:
        return catalogue.subscriptionAlertEndingSoon();
    }
    // Reached only by a value outside the enumerators; the function must still return a label, and
    // the general refusal serves.
    return catalogue.subscriptionAlertRefused();
}

} // namespace tarvel
