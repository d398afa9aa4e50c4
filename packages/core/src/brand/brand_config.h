#pragma once

#include "base/yaml_json.h"
#include "brand/brand_features.h"
#include "brand/brand_wordmark_kind.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace tarvel {

/// The white-label brand read from "assets/brand/brand.json" at start.
struct BrandConfig {
    QString id;
    /// Display name: user agent of subscription fetches, notification titles, settings texts.
    QString name;
    QString windowTitle;
    QString wordmarkAsset;
    BrandWordmarkKind wordmarkKind = BrandWordmarkKind::svg;
    /// The palette used until the user picks one.
    QString defaultPaletteId;
    BrandFeatures features;
    /// Executable name of the Windows helper service.
    QString helperExe;
    /// Scheme of the brand's deep links.
    std::optional<QString> urlScheme;
    /// Web site offered on the welcome screen.
    std::optional<QString> site;

    /// Reads the brand object; missing optional keys take their defaults. Throws BrandFormatError
    /// for a missing "id" or "name" or a value of the wrong type.
    [[nodiscard]] static BrandConfig fromJson(const Json& object);

    /// The brand asset's text read as a brand, or the built-in brand when it cannot be read.
    [[nodiscard]] static BrandConfig fromAssetText(const QByteArray& text);

    /// The brand used when the asset is missing or unreadable.
    [[nodiscard]] static BrandConfig builtIn();

    bool operator==(const BrandConfig&) const = default;
};

} // namespace tarvel
