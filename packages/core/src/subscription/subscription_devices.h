#pragma once

#include "base/yaml_json.h"

#include <cstdint>
#include <optional>

namespace tarvel {

/// Device slots of the account: slots in use and, when known, slots allowed (at least 1).
struct SubscriptionDevices {
    std::int64_t used = 0;
    std::optional<std::int64_t> total;

    /// {"used": ..., "total": ... or null}.
    [[nodiscard]] Json toJson() const;
    /// Lenient: an object whose "used" is an integer gives the slots ("total" kept only when it is
    /// an integer); anything else gives none, never an error.
    [[nodiscard]] static std::optional<SubscriptionDevices> fromJson(const Json& value);

    bool operator==(const SubscriptionDevices&) const = default;
};

} // namespace tarvel
