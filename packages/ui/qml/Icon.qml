import QtQuick
import Tarvel.Ui

// One glyph of the bundled icon font, `glyph` being a code point string from Icons.
Text {
    property string glyph
    property real size: Theme.iconSize

    text: glyph
    textFormat: Text.PlainText
    font.family: "BootstrapIcons"
    font.pixelSize: Math.max(1, Math.round(size))
    width: size
    height: size
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    color: Theme.scheme.onSurfaceVariant
}
