import QtQuick
import Tarvel.App
import Tarvel.Ui

// The brand's name written in Morse code: the font draws each letter as its dots and dashes.
Text {
    property BrandModel brandModel: ShellContext.brand

    objectName: "settings-brand-morse"
    text: brandModel ? brandModel.displayName : ""
    textFormat: Text.PlainText
    horizontalAlignment: Text.AlignHCenter
    font.family: "MorseCodePro"
    font.pixelSize: 34 * Theme.uiScale
    font.letterSpacing: 1.5
    lineHeightMode: Text.ProportionalHeight
    lineHeight: 1.05
    color: Qt.rgba(Theme.scheme.primary.r, Theme.scheme.primary.g, Theme.scheme.primary.b, 0.72)
}
