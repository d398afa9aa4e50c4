#include "subscription/subscription_userinfo.h"

#include "subscription/stored_json.h"
#include "subscription/subscription_format_error.h"

namespace tarvel {

Json SubscriptionUserinfo::toJson() const {
    Json json = Json::object();
    json["upload"] = stored_json::integerOrNull(upload);
    json["download"] = stored_json::integerOrNull(download);
    json["total"] = stored_json::integerOrNull(total);
    json["expire"] = stored_json::instantOrNull(expire);
    return json;
}

SubscriptionUserinfo SubscriptionUserinfo::fromJson(const Json& object) {
    if (!object.is_object()) {
        throw SubscriptionFormatError("\"userinfo\" must be an object or null");
    }
    SubscriptionUserinfo info;
    info.upload = stored_json::optionalInteger(object, "upload");
    info.download = stored_json::optionalInteger(object, "download");
    info.total = stored_json::optionalInteger(object, "total");
    info.expire = stored_json::optionalInstant(object, "expire");
    return info;
}

} // namespace tarvel
