#pragma once

#include "base/timestamp.h"
#include "base/yaml_json.h"
#include "subscription/subscription_devices.h"
#include "subscription/subscription_headers.h"
#include "subscription/subscription_kind.h"
#include "subscription/subscription_userinfo.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace tarvel {

/// Pure rules that read a subscription answer: the configuration's shape and the provider's headers.
/// Functions taking a `config` take the result of `readConfig` so a large document is parsed once.
class SubscriptionClassifier {
public:
    /// The document as a mapping; none when it does not parse or is not a mapping.
    [[nodiscard]] static std::optional<Json> readConfig(const QString& text);

    /// A mapping with "proxies", "proxy-groups" or "rules".
    [[nodiscard]] static bool looksLikeClashConfig(const QString& text);
    [[nodiscard]] static bool looksLikeClashConfig(const std::optional<Json>& config);

    /// A non-empty "proxy-providers" mapping, or a "proxies" entry of a real proxy type.
    [[nodiscard]] static bool offersProxy(const QString& text);
    [[nodiscard]] static bool offersProxy(const std::optional<Json>& config);
    /// The same for a parsed document of any shape (false unless it is a mapping).
    [[nodiscard]] static bool offersProxy(const Json& config);

    /// "profile-title" (plain or "base64:"), else the file name of "content-disposition", else the
    /// address's host, else "subscription".
    [[nodiscard]] static QString profileName(const SubscriptionHeaders& headers, const QString& address);

    /// `managed` when the provider sends an app mode or the rules route a GEOIP country directly.
    [[nodiscard]] static SubscriptionKind classifyKind(const SubscriptionHeaders& headers,
                                                       const std::optional<Json>& config);

    /// "profile-home-region", else the two letters of the first GEOIP,xx,DIRECT rule, upper-cased.
    [[nodiscard]] static std::optional<QString> homeRegion(const SubscriptionHeaders& headers,
                                                           const std::optional<Json>& config);

    /// The "subscription-userinfo" header value read as a quota.
    [[nodiscard]] static std::optional<SubscriptionUserinfo> parseUserinfo(const std::optional<QString>& value);

    /// The "profile-update-interval" value in hours when it is a whole number above 0.
    [[nodiscard]] static std::optional<std::int64_t> updateInterval(const std::optional<QString>& value);

    /// The "profile-web-page-url" value when it is an http or https address with a host, normalised.
    [[nodiscard]] static std::optional<QString> providerPageUrl(const std::optional<QString>& value);

    /// "x-devices-used" and "x-devices-total".
    [[nodiscard]] static std::optional<SubscriptionDevices> deviceSlots(const SubscriptionHeaders& headers);

    /// "x-device-no" when it is 1 or more.
    [[nodiscard]] static std::optional<std::int64_t> deviceNumber(const SubscriptionHeaders& headers);

    /// The "x-bound-device" value cleaned of control characters and runs of blanks, at most 64
    /// characters and an ellipsis.
    [[nodiscard]] static std::optional<QString> boundDeviceHint(const std::optional<QString>& value);

    /// The code of the first refusal flag set to "true" (lower-cased, untrimmed), else "sub_no_proxy".
    [[nodiscard]] static QString refusalCode(const SubscriptionHeaders& headers);

    /// Strict base64 (either alphabet, padding required) then strict UTF-8; none on any fault.
    [[nodiscard]] static std::optional<QString> decodeBase64Text(const QString& encoded);
};

} // namespace tarvel
