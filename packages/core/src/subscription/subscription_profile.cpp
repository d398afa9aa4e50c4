#include "subscription/subscription_profile.h"

#include "subscription/stored_json.h"
#include "subscription/subscription_format_error.h"

namespace tarvel {

SubscriptionProfile SubscriptionProfile::edited(QString newName, std::optional<std::int64_t> newIntervalHours,
                                                bool newIntervalManual, std::optional<QString> newId) const {
    SubscriptionProfile copy = *this;
    copy.name = std::move(newName);
    copy.updateIntervalHours = newIntervalHours;
    copy.updateIntervalManual = newIntervalManual;
    if (newId) {
        copy.id = std::move(*newId);
    }
    return copy;
}

SubscriptionProfile SubscriptionProfile::copyWith(std::optional<QString> newLastRefreshError,
                                                  std::optional<QString> newProviderPageUrl,
                                                  std::optional<QString> newBoundDevice,
                                                  std::optional<std::int64_t> newBoundDeviceNo,
                                                  std::optional<SubscriptionDevices> newDevices) const {
    SubscriptionProfile copy = *this;
    copy.lastRefreshError = std::move(newLastRefreshError);
    copy.boundDevice = std::move(newBoundDevice);
    copy.boundDeviceNo = newBoundDeviceNo;
    if (newProviderPageUrl) {
        copy.providerPageUrl = std::move(newProviderPageUrl);
    }
    if (newDevices) {
        copy.devices = newDevices;
    }
    return copy;
}

Json SubscriptionProfile::toJson() const {
    using namespace stored_json;
    Json json = Json::object();
    json["id"] = id.toStdString();
    json["name"] = name.toStdString();
    json["url"] = url.toStdString();
    json["kind"] = subscriptionKindName(kind).toStdString();
    json["homeRegion"] = textOrNull(homeRegion);
    json["userinfo"] = userinfo ? userinfo->toJson() : Json(nullptr);
    json["rawYaml"] = rawYaml.toStdString();
    json["updatedAt"] = instantOrNull(updatedAt);
    json["updateIntervalHours"] = integerOrNull(updateIntervalHours);
    json["updateIntervalManual"] = updateIntervalManual;
    json["lastRefreshError"] = textOrNull(lastRefreshError);
    json["providerPageUrl"] = textOrNull(providerPageUrl);
    json["boundDevice"] = textOrNull(boundDevice);
    json["boundDeviceNo"] = integerOrNull(boundDeviceNo);
    json["devices"] = devices ? devices->toJson() : Json(nullptr);
    return json;
}

SubscriptionProfile SubscriptionProfile::fromJson(const Json& object) {
    using namespace stored_json;
    if (!object.is_object()) {
        throw SubscriptionFormatError("a profile must be an object");
    }
    SubscriptionProfile profile;
    profile.id = requiredText(object, "id");
    profile.name = requiredText(object, "name");
    profile.url = requiredText(object, "url");
    auto kind = subscriptionKindFromName(requiredText(object, "kind"));
    if (!kind) {
        throw SubscriptionFormatError("\"kind\" must be \"managed\" or \"generic\"");
    }
    profile.kind = *kind;
    profile.rawYaml = requiredText(object, "rawYaml");
    profile.homeRegion = optionalText(object, "homeRegion");
    if (auto it = object.find("userinfo"); it != object.end() && !it->is_null()) {
        profile.userinfo = SubscriptionUserinfo::fromJson(*it);
    }
    profile.updatedAt = optionalInstant(object, "updatedAt");
    profile.updateIntervalHours = optionalInteger(object, "updateIntervalHours");
    profile.updateIntervalManual = optionalFlag(object, "updateIntervalManual");
    profile.lastRefreshError = optionalText(object, "lastRefreshError");
    profile.providerPageUrl = optionalText(object, "providerPageUrl");
    profile.boundDevice = optionalText(object, "boundDevice");
    profile.boundDeviceNo = optionalInteger(object, "boundDeviceNo");
    if (auto it = object.find("devices"); it != object.end()) {
        profile.devices = SubscriptionDevices::fromJson(*it);
    }
    return profile;
}

} // namespace tarvel
