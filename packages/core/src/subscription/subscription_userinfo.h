#pragma once

#include "base/timestamp.h"
#include "base/yaml_json.h"

#include <cstdint>
#include <optional>

namespace tarvel {

/// The provider's quota: bytes up and down so far, the byte quota and the end of the subscription.
struct SubscriptionUserinfo {
    std::optional<std::int64_t> upload;
    std::optional<std::int64_t> download;
    std::optional<std::int64_t> total;
    std::optional<Timestamp> expire;

    /// All four keys, null where none; "expire" in milliseconds since the epoch.
    [[nodiscard]] Json toJson() const;
    /// Strict: throws SubscriptionFormatError for a value of the wrong type.
    [[nodiscard]] static SubscriptionUserinfo fromJson(const Json& object);

    bool operator==(const SubscriptionUserinfo&) const = default;
};

} // namespace tarvel
