#pragma once

#include "base/timestamp.h"
#include "base/yaml_json.h"
#include "subscription/subscription_devices.h"
#include "subscription/subscription_kind.h"
#include "subscription/subscription_userinfo.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace tarvel {

/// One stored subscription. Changed only by building a new record (`edited`, `copyWith`).
/// `url` gives access to the user's subscription: never log it.
struct SubscriptionProfile {
    /// Microseconds since the epoch at the first fetch, as decimal digits; kept for life.
    QString id;
    QString name;
    /// The address exactly as the user gave it.
    QString url;
    SubscriptionKind kind = SubscriptionKind::generic;
    /// Upper-case region code.
    std::optional<QString> homeRegion;
    std::optional<SubscriptionUserinfo> userinfo;
    /// The configuration document as fetched, without a byte-order mark.
    QString rawYaml;
    std::optional<Timestamp> updatedAt;
    /// None: never refreshed on schedule.
    std::optional<std::int64_t> updateIntervalHours;
    /// The user set the interval by hand, so a refresh keeps it.
    bool updateIntervalManual = false;
    /// The "sub_" code of the last failed refresh.
    std::optional<QString> lastRefreshError;
    std::optional<QString> providerPageUrl;
    std::optional<QString> boundDevice;
    std::optional<std::int64_t> boundDeviceNo;
    std::optional<SubscriptionDevices> devices;

    /// A copy with the user's edit; the id changes only when one is given.
    [[nodiscard]] SubscriptionProfile edited(QString newName, std::optional<std::int64_t> newIntervalHours,
                                             bool newIntervalManual, std::optional<QString> newId = std::nullopt) const;

    /// A copy recording a failed refresh: the error and the bound device (name and number) are
    /// replaced even by none; the provider page and the device slots only by a value.
    [[nodiscard]] SubscriptionProfile copyWith(std::optional<QString> newLastRefreshError,
                                               std::optional<QString> newProviderPageUrl,
                                               std::optional<QString> newBoundDevice,
                                               std::optional<std::int64_t> newBoundDeviceNo,
                                               std::optional<SubscriptionDevices> newDevices) const;

    /// The stored form: all fifteen keys in their fixed order, null where none.
    [[nodiscard]] Json toJson() const;
    /// Reads the stored form strictly (only "devices" is lenient); throws SubscriptionFormatError.
    [[nodiscard]] static SubscriptionProfile fromJson(const Json& object);

    bool operator==(const SubscriptionProfile&) const = default;
};

} // namespace tarvel
