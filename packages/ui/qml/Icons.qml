pragma Singleton
import QtQuick

// Glyphs of the bundled icon font: the shared controls' own, and any code point a screen names
// (`Icons.of(0xF021)`).
QtObject {
    readonly property string family: "BootstrapIcons"
    readonly property string power: "\uF021"
    readonly property string close: "\uE100"
    readonly property string check: "\uE101"
    readonly property string chevronUp: "\uE102"
    readonly property string chevronDown: "\uE103"
    readonly property string chevronRight: "\uE104"
    readonly property string errorOutline: "\uE105"
    readonly property string warning: "\uE106"
    readonly property string help: "\uE107"
    readonly property string palette: "\uE108"

    function of(codePoint) {
        return String.fromCodePoint(codePoint)
    }
}
