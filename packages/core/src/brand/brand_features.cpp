#include "brand/brand_features.h"

#include "brand/brand_format_error.h"

#include <string>

namespace tarvel {

namespace {

bool readSwitch(const Json& features, const char* key) {
    auto it = features.find(key);
    if (it == features.end() || it->is_null()) {
        return false;
    }
    if (!it->is_boolean()) {
        throw BrandFormatError(std::string("brand feature \"") + key + "\" must be a boolean");
    }
    return it->get<bool>();
}

} // namespace

BrandFeatures BrandFeatures::fromJson(const Json* features) {
    BrandFeatures result;
    if (!features || features->is_null()) {
        return result;
    }
    if (!features->is_object()) {
        throw BrandFormatError("brand \"features\" must be an object");
    }
    result.mascotEasterEgg = readSwitch(*features, "mascotEasterEgg");
    result.pawCursors = readSwitch(*features, "pawCursors");
    result.morseWordmark = readSwitch(*features, "morseWordmark");
    return result;
}

} // namespace tarvel
