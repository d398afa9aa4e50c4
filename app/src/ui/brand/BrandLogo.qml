import QtQuick
import Tarvel.App
import Tarvel.Ui

// The brand's wordmark: a vector drawing recoloured in the tint (the theme's primary unless the
// caller gives one), or a raster image as it is. Fitted to its height unless fitHeight is off.
BrandLogoImage {
    property BrandModel brandModel: ShellContext.brand

    objectName: "brand-logo"
    source: brandModel ? brandModel.wordmarkSource : ""
    kind: brandModel ? brandModel.wordmarkKind : "svg"
    tint: Theme.scheme.primary
}
