/*
 * Finds the text for a subscription error code. The device limit code is handled first, since its
 * text depends on the device's name and number; other codes are looked up in a table of catalogue
 * methods. The table is scanned in order, and a code it lacks falls through to the general text.
 */
#include "texts/subscription_error_text.h"

#include "i18n/app_localizations.h"
#include "subscription/subscription_error_codes.h"

#include <array>
#include <utility>

namespace tarvel {

namespace {

using Text = QString (AppLocalizations::*)() const;

// The rows hold method pointers, not texts, so the table is constant and the language is chosen at
// the call. Keep the size equal to the number of rows: a spare element would pair an empty code
// with a null pointer, and an empty input code would match it.
constexpr std::array<std::pair<QLatin1StringView, Text>, 14> kTexts{{
    {subscription_codes::fetchFailed, &AppLocalizations::subscriptionErrorFetchFailed},
    {subscription_codes::unauthorized, &AppLocalizations::subscriptionErrorUnauthorized},
    {subscription_codes::notFound, &AppLocalizations::subscriptionErrorNotFound},
    {subscription_codes::notASubscription, &AppLocalizations::subscriptionErrorNotASubscription},
    {subscription_codes::invalidUrl, &AppLocalizations::subscriptionErrorInvalidUrl},
    {subscription_codes::singleServerLink, &AppLocalizations::subscriptionErrorSingleServerLink},
    {subscription_codes::insecureUrl, &AppLocalizations::subscriptionErrorInsecureUrl},
    {subscription_codes::invalidConfig, &AppLocalizations::subscriptionErrorInvalidConfig},
    {subscription_codes::expired, &AppLocalizations::subscriptionErrorExpired},
    {subscription_codes::reissued, &AppLocalizations::subscriptionErrorReissued},
    {subscription_codes::disabled, &AppLocalizations::subscriptionErrorDisabled},
    {subscription_codes::overQuota, &AppLocalizations::subscriptionErrorOverQuota},
    {subscription_codes::deviceNotIdentified, &AppLocalizations::subscriptionErrorDeviceNotIdentified},
    {subscription_codes::noProxy, &AppLocalizations::subscriptionErrorNoProxy},
}};

QString deviceLimitText(const AppLocalizations& catalogue, const std::optional<QString>& boundDevice,
                        std::optional<qint64> boundDeviceNo) {
    // An empty name names nothing: it would only show as empty quotes.
    const bool named = boundDevice && !boundDevice->isEmpty();
    // The fullest text comes first. A name "Laptop" with number 3 uses both, an empty name with
    // number 3 gives the numbered text, and neither gives the plain one.
    if (named && boundDeviceNo) {
        return catalogue.subscriptionErrorDeviceLimitNamedNumbered(*boundDevice, *boundDeviceNo);
    }
    if (named) {
        return catalogue.subscriptionErrorDeviceLimitNamed(*boundDevice);
    }
    if (boundDeviceNo) {
        return catalogue.subscriptionErrorDeviceLimitNumbered(*boundDeviceNo);
    }
    return catalogue.subscriptionErrorDeviceLimit();
}

} // namespace

QString subscriptionErrorText(const AppLocalizations& catalogue, const QString& code,
                              const std::optional<QString>& boundDevice, std::optional<qint64> boundDeviceNo) {
    // This code has no row in the table, because its texts take arguments and do not fit the
    // `Text` signature.
    if (code == subscription_codes::deviceLimit) {
        return deviceLimitText(catalogue, boundDevice, boundDeviceNo);
    }
    for (const auto& [known, text] : kTexts) {
        if (code == known) {
            return (catalogue.*text)();
        }
    }
    return catalogue.subscriptionErrorUnknown();
}

} // namespace tarvel
