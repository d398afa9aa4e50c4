import QtQuick
import Tarvel.Ui

// A slice of an open group card below its head: the card's sides (a member row lies inside), or
// with `foot` its rounded bottom. Indented and faded like the card it belongs to.
Item {
    id: piece

    property var entry: ({})
    property bool foot: false
    default property alias content: inside.data

    readonly property real indent: entry.indented ? 16 * Theme.uiScale : 0

    opacity: entry.active ? 1 : 0.5

    Item {
        x: piece.indent
        width: piece.width - piece.indent
        height: piece.height
        clip: true

        Rectangle {
            // The sides alone, or the bottom of the rounded outline.
            y: -24
            width: parent.width
            height: parent.height + (piece.foot ? 24 : 48)
            radius: 12
            color: Theme.scheme.surface
            border.width: 1
            border.color: Theme.divider
        }
        Item {
            id: inside
            anchors.fill: parent
        }
        // The sides again over the row, whose hover tint reaches the edge.
        Rectangle { width: 1; height: parent.height; color: Theme.divider; visible: !piece.foot }
        Rectangle { anchors.right: parent.right; width: 1; height: parent.height; color: Theme.divider; visible: !piece.foot }
    }
}
