pragma Singleton
import QtQuick

// Every glyph by name: the bundled icon font's (tools/icon_font/glyphs.json says which drawing each
// code point shows) and the few symbols drawn from the system fonts. `Icons.of` turns a code point
// that a view model gives into its glyph.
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
    readonly property string lightningCharge: "\uE109"
    readonly property string handIndex: "\uE10A"
    readonly property string lightbulb: "\uE10B"
    readonly property string pinAngle: "\uE10C"
    readonly property string speedometer: "\uE10D"

    // The screens' glyphs named by their drawing.
    readonly property string shieldLock: "\uF00D"
    readonly property string cardList: "\uEF36"
    readonly property string journalText: "\uEEFD"
    readonly property string camera: "\uF02B"
    readonly property string arrowDownCircle: "\uEA51"
    readonly property string arrowUpCircle: "\uEA74"
    readonly property string download: "\uECF7"
    readonly property string upload: "\uF1CD"
    readonly property string sliders: "\uF0F6"
    readonly property string globe: "\uECD8"
    readonly property string shieldCheck: "\uF08F"
    readonly property string circleHalf: "\uEC30"
    readonly property string translate: "\uF193"
    readonly property string aspectRatio: "\uEE4B"
    readonly property string bell: "\uEAE2"
    readonly property string cpu: "\uEC99"
    readonly property string arrowClockwise: "\uEA4F"
    readonly property string clockHistory: "\uEE9E"
    readonly property string checkCircleFill: "\uEC13"

    // The screens' glyphs described in words.
    readonly property string shieldSlash: "\uE200"
    readonly property string rocket: "\uE201"
    readonly property string shield: "\uE202"
    readonly property string appsGrid: "\uE203"
    readonly property string route: "\uE204"
    readonly property string blocked: "\uE205"
    readonly property string arrowsBoth: "\uE206"
    readonly property string deleteForever: "\uE207"
    readonly property string info: "\uE208"
    readonly property string gavel: "\uE209"

    // Symbols outside the icon font, drawn from the system fonts.
    readonly property string paste: "\u2750"
    readonly property string openExternal: "\u2197"
    readonly property string qrCode: "\u25A6"
    readonly property string moreVertical: "\u22EE"
    readonly property string link: "\u26AD"
    readonly property string edit: "\u270E"
    readonly property string handTap: "\u261D"
    readonly property string calendarDay: "\u25A3"
    readonly property string calendarRange: "\u25A4"

    function of(codePoint) {
        return String.fromCodePoint(codePoint)
    }
}
