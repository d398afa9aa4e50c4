import QtQuick
import Tarvel.Ui

// One statistic: the icon and the label on the first line, the value right-aligned below it.
Item {
    id: cube

    property string glyph
    property string label
    property string value
    property font labelFont
    property font valueFont
    readonly property real s: Theme.uiScale
    readonly property color muted: Theme.scheme.onSurfaceVariant !== undefined ? Theme.scheme.onSurfaceVariant
                                                                               : Theme.scheme.onSurface

    implicitHeight: firstLine.height + 3 * s + valueText.height
    Accessible.role: Accessible.StaticText
    Accessible.name: label + " " + value

    Row {
        id: firstLine
        width: cube.width
        spacing: 4

        Text {
            id: icon
            anchors.verticalCenter: parent.verticalCenter
            text: cube.glyph
            textFormat: Text.PlainText
            font.family: "BootstrapIcons"
            font.pixelSize: Math.max(1, Math.round(9 * cube.s))
            color: cube.muted
            opacity: 0.75
        }
        Text {
            objectName: "label"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(0, cube.width - icon.width - 4)
            text: cube.label
            textFormat: Text.PlainText
            font: cube.labelFont
            lineHeight: 1.2
            elide: Text.ElideRight
            maximumLineCount: 1
            color: cube.muted
        }
    }
    Text {
        id: valueText
        objectName: "value"
        y: firstLine.height + 3 * cube.s
        width: Math.max(0, cube.width - 30 * cube.s)
        horizontalAlignment: Text.AlignRight
        text: cube.value
        textFormat: Text.PlainText
        font: cube.valueFont
        lineHeight: 1.2
        elide: Text.ElideRight
        maximumLineCount: 1
        color: Theme.scheme.onSurface
    }
}
