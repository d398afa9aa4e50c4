import QtQuick
import Tarvel.Ui

// One settings row: the icon in the primary colour, the title and its subtitle, and either a
// control or a value at the row's end (the bundled font's digits share one width, so values line
// up). The control stands beside the texts when the row has at least 520 pixels inside its
// insets, else on its own line below them, at the start. A divider runs above it: across the
// card for a section's first row, else from where the titles start.
Item {
    id: tile

    property var viewModel: null
    // The row's key in the view model's rows; empty for a row given its texts directly.
    property string key
    property string glyph
    readonly property var row: viewModel && key.length > 0 ? viewModel.rows[key] : undefined
    readonly property bool shown: key.length === 0 || row !== undefined
    property string title: row ? row.title : ""
    property string subtitle: row ? row.subtitle : ""
    // A text at the row's end, or null for none.
    property var value: row && row.value !== undefined ? row.value : null
    property bool first: row ? row.first : false
    property bool divider: true
    default property alias control: holder.data

    readonly property real s: Theme.uiScale
    readonly property real inset: 16 * s
    readonly property real available: width - 2 * inset
    readonly property bool wide: available >= 520
    readonly property real leadWidth: 24 * s
    readonly property real textStart: inset + leadWidth + 16 * s
    readonly property Item controlItem: holder.children.length > 0 ? holder.children[0] : null
    readonly property real controlWidth: controlItem ? controlItem.implicitWidth : 0
    readonly property real controlHeight: controlItem ? controlItem.implicitHeight : 0
    readonly property bool hasControl: controlItem !== null && controlItem.visible
    readonly property bool hasValue: value !== null && value !== undefined
    readonly property real padV: 14 * s
    readonly property real textWidth: Math.max(0, (wide && hasControl ? available - controlWidth - 16 * s : available)
                                                  - leadWidth - 16 * s - (hasValue ? valueLabel.width + 16 * s : 0))
    readonly property bool controlBeside: hasControl && wide

    objectName: key.length > 0 ? key + "-row" : ""
    visible: shown
    implicitHeight: !shown ? 0 : controlBeside ? Math.max(texts.height, controlHeight) + 2 * padV
                                              : texts.height + (hasControl ? 12 * s + controlHeight : 0) + 2 * padV
    height: implicitHeight

    Rectangle {
        objectName: tile.objectName + "-divider"
        visible: tile.divider
        x: tile.first ? 0 : tile.textStart
        width: tile.width - x
        height: 1
        color: Theme.divider
    }

    Icon {
        id: lead
        x: tile.inset
        y: tile.controlBeside ? (tile.height - height) / 2 : tile.padV
        size: tile.leadWidth
        glyph: tile.glyph
        color: Theme.scheme.primary
    }

    Column {
        id: texts
        x: tile.textStart
        y: tile.controlBeside ? (tile.height - height) / 2 : tile.padV
        width: tile.textWidth
        spacing: 2 * tile.s

        AppLabel {
            objectName: tile.objectName + "-title"
            width: parent.width
            text: tile.title
            font: Theme.text.bodyLarge.font
            color: Theme.scheme.onSurface
            wrapMode: Text.Wrap
            elide: Text.ElideNone
        }
        AppLabel {
            objectName: tile.objectName + "-subtitle"
            visible: tile.subtitle.length > 0
            width: parent.width
            text: tile.subtitle
            font: Theme.text.bodySmall.font
            color: Theme.scheme.onSurfaceVariant
            wrapMode: Text.Wrap
            elide: Text.ElideNone
        }
    }

    AppLabel {
        id: valueLabel
        objectName: tile.objectName + "-value"
        visible: tile.hasValue
        text: tile.hasValue ? tile.value : ""
        width: Math.min(implicitWidth, tile.width / 2)
        x: tile.width - tile.inset - width
        anchors.verticalCenter: texts.verticalCenter
        font.family: Theme.text.bodyMedium.font.family
        font.pixelSize: Theme.text.bodyMedium.font.pixelSize
        color: Theme.scheme.onSurfaceVariant
        horizontalAlignment: Text.AlignRight
    }

    Item {
        id: holder
        objectName: tile.objectName + "-control"
        width: tile.controlWidth
        height: tile.controlHeight
        x: tile.controlBeside ? tile.width - tile.inset - width : tile.inset
        y: tile.controlBeside ? (tile.height - height) / 2 : texts.y + texts.height + 12 * tile.s
    }
}
