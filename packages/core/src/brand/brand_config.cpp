#include "brand/brand_config.h"

#include "brand/brand_format_error.h"

#include <string>

namespace tarvel {

namespace {

const QString kDefaultWordmark = QStringLiteral("assets/brand/wordmark.svg");
const QString kDefaultPalette = QStringLiteral("warm-caramel");
const QString kDefaultHelperExe = QStringLiteral("app-helper");

// Absent and null both read as "not given".
const Json* member(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return nullptr;
    }
    return &*it;
}

std::optional<QString> text(const Json& object, const char* key) {
    const Json* value = member(object, key);
    if (!value) {
        return std::nullopt;
    }
    if (!value->is_string()) {
        throw BrandFormatError(std::string("brand \"") + key + "\" must be a text");
    }
    return QString::fromStdString(value->get<std::string>());
}

const Json* nested(const Json& object, const char* key) {
    const Json* value = member(object, key);
    if (value && !value->is_object()) {
        throw BrandFormatError(std::string("brand \"") + key + "\" must be an object");
    }
    return value;
}

} // namespace

BrandConfig BrandConfig::fromJson(const Json& object) {
    if (!object.is_object()) {
        throw BrandFormatError("the brand description must be an object");
    }
    BrandConfig brand;
    auto id = text(object, "id");
    auto name = text(object, "name");
    if (!id || !name) {
        throw BrandFormatError("the brand needs an \"id\" and a \"name\"");
    }
    brand.id = *id;
    brand.name = *name;
    brand.windowTitle = text(object, "windowTitle").value_or(name->toUpper());
    brand.wordmarkAsset = kDefaultWordmark;
    if (const Json* wordmark = nested(object, "wordmark")) {
        brand.wordmarkAsset = text(*wordmark, "asset").value_or(kDefaultWordmark);
        brand.wordmarkKind =
            text(*wordmark, "kind") == QStringLiteral("png") ? BrandWordmarkKind::png : BrandWordmarkKind::svg;
    }
    brand.defaultPaletteId = text(object, "defaultPaletteId").value_or(kDefaultPalette);
    brand.features = BrandFeatures::fromJson(member(object, "features"));
    brand.helperExe = kDefaultHelperExe;
    if (const Json* windows = nested(object, "windows")) {
        brand.helperExe = text(*windows, "helperExe").value_or(kDefaultHelperExe);
    }
    brand.urlScheme = text(object, "urlScheme");
    brand.site = text(object, "site");
    return brand;
}

BrandConfig BrandConfig::fromAssetText(const QByteArray& assetText) {
    try {
        const Json json = Json::parse(assetText.toStdString());
        return fromJson(json);
    } catch (const std::exception&) {
        return builtIn();
    }
}

BrandConfig BrandConfig::builtIn() {
    BrandConfig brand;
    brand.id = QStringLiteral("app");
    brand.name = QStringLiteral("App");
    brand.windowTitle = QStringLiteral("APP");
    brand.wordmarkAsset = kDefaultWordmark;
    brand.wordmarkKind = BrandWordmarkKind::svg;
    brand.defaultPaletteId = kDefaultPalette;
    brand.helperExe = kDefaultHelperExe;
    return brand;
}

} // namespace tarvel
