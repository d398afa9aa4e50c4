#include "subscription/subscription_devices.h"

#include "subscription/stored_json.h"

namespace tarvel {

Json SubscriptionDevices::toJson() const {
    Json json = Json::object();
    json["used"] = used;
    json["total"] = stored_json::integerOrNull(total);
    return json;
}

std::optional<SubscriptionDevices> SubscriptionDevices::fromJson(const Json& value) {
    if (!value.is_object()) {
        return std::nullopt;
    }
    auto usedIt = value.find("used");
    if (usedIt == value.end()) {
        return std::nullopt;
    }
    auto used = stored_json::integerValue(*usedIt);
    if (!used) {
        return std::nullopt;
    }
    SubscriptionDevices devices;
    devices.used = *used;
    if (auto totalIt = value.find("total"); totalIt != value.end()) {
        devices.total = stored_json::integerValue(*totalIt);
    }
    return devices;
}

} // namespace tarvel
