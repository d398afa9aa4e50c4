#pragma once

#include "base/timestamp.h"
#include "subscription/subscription_devices.h"
#include "texts/subscription_headline.h"

#include <QString>

#include <optional>

namespace tarvel {

class AppLocalizations;

/// A card's term line: "until <date>" while the subscription runs at `now`, else "expired <date>".
[[nodiscard]] QString subscriptionTermText(const AppLocalizations& catalogue, Timestamp expiry,
                                           const SubscriptionDateFormatter& formatDate, Timestamp now);

/// A card's device line ("Devices: 2 of 3", "Devices: 2"); none without device data.
[[nodiscard]] std::optional<QString> subscriptionDevicesText(const AppLocalizations& catalogue,
                                                             const std::optional<SubscriptionDevices>& devices);

} // namespace tarvel
