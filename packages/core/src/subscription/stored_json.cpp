#include "subscription/stored_json.h"

#include "subscription/subscription_format_error.h"

#include <limits>

namespace tarvel::stored_json {

namespace {

// Timestamp keeps microseconds in 64 bits; larger millisecond counts cannot be held.
constexpr std::int64_t kMaxMillis = std::numeric_limits<std::int64_t>::max() / 1000;

[[noreturn]] void fail(const char* key, const char* expected) {
    throw SubscriptionFormatError(std::string("\"") + key + "\" must be " + expected);
}

const Json* find(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return nullptr;
    }
    return &*it;
}

} // namespace

std::optional<std::int64_t> integerValue(const Json& value) {
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(u);
    }
    if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    }
    return std::nullopt;
}

QString requiredText(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        fail(key, "a text");
    }
    return QString::fromStdString(it->get<std::string>());
}

std::optional<QString> optionalText(const Json& object, const char* key) {
    const Json* value = find(object, key);
    if (!value) {
        return std::nullopt;
    }
    if (!value->is_string()) {
        fail(key, "a text or null");
    }
    return QString::fromStdString(value->get<std::string>());
}

std::optional<std::int64_t> optionalInteger(const Json& object, const char* key) {
    const Json* value = find(object, key);
    if (!value) {
        return std::nullopt;
    }
    auto number = integerValue(*value);
    if (!number) {
        fail(key, "an integer or null");
    }
    return number;
}

std::optional<Timestamp> optionalInstant(const Json& object, const char* key) {
    auto millis = optionalInteger(object, key);
    if (!millis) {
        return std::nullopt;
    }
    if (*millis > kMaxMillis || *millis < -kMaxMillis) {
        fail(key, "milliseconds within range");
    }
    return Timestamp::fromMillis(*millis);
}

bool optionalFlag(const Json& object, const char* key) {
    const Json* value = find(object, key);
    if (!value) {
        return false;
    }
    if (!value->is_boolean()) {
        fail(key, "a boolean or null");
    }
    return value->get<bool>();
}

Json textOrNull(const std::optional<QString>& text) {
    return text ? Json(text->toStdString()) : Json(nullptr);
}

Json integerOrNull(const std::optional<std::int64_t>& value) {
    return value ? Json(*value) : Json(nullptr);
}

Json instantOrNull(const std::optional<Timestamp>& instant) {
    return instant ? Json(instant->millis()) : Json(nullptr);
}

} // namespace tarvel::stored_json
