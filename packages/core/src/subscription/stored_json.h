#pragma once

#include "base/timestamp.h"
#include "base/yaml_json.h"

#include <QString>

#include <cstdint>
#include <optional>

// Strict readers of the stored subscription records: each throws SubscriptionFormatError
// naming the key when the value has the wrong type.
namespace tarvel::stored_json {

[[nodiscard]] QString requiredText(const Json& object, const char* key);
[[nodiscard]] std::optional<QString> optionalText(const Json& object, const char* key);
[[nodiscard]] std::optional<std::int64_t> optionalInteger(const Json& object, const char* key);
/// An integer count of milliseconds since the epoch.
[[nodiscard]] std::optional<Timestamp> optionalInstant(const Json& object, const char* key);
/// Absent and null read as false.
[[nodiscard]] bool optionalFlag(const Json& object, const char* key);

/// The JSON integer as a signed 64-bit value, or none when it is not an integer in range.
[[nodiscard]] std::optional<std::int64_t> integerValue(const Json& value);

[[nodiscard]] Json textOrNull(const std::optional<QString>& text);
[[nodiscard]] Json integerOrNull(const std::optional<std::int64_t>& value);
[[nodiscard]] Json instantOrNull(const std::optional<Timestamp>& instant);

} // namespace tarvel::stored_json
