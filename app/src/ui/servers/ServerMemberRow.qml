import QtQuick
import Tarvel.Ui

// One member of a group: its last delay, its name (heavier when in use), its badges and the mark
// of the member in use. A selector's rows select on tap; other rows only show.
Rectangle {
    id: memberRow

    property var row: ({})
    property int position: 0

    signal selected()

    objectName: row.key
    implicitHeight: Math.max(40 * Theme.uiScale, line.height + 16 * Theme.uiScale)
    height: implicitHeight
    color: hover.hovered ? Colors.alpha(Theme.scheme.onSurface, 0.06)
         : position % 2 === 0 ? Colors.alpha(Theme.scheme.onSurface, 0.035) : "transparent"

    Item {
        id: line
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: 16 * Theme.uiScale
        anchors.rightMargin: 16 * Theme.uiScale
        height: Math.max(labels.height, mark.visible ? mark.height : 0)

        AppLabel {
            id: latency
            objectName: memberRow.row.key + "-latency"
            width: 60 * Theme.uiScale
            anchors.verticalCenter: parent.verticalCenter
            horizontalAlignment: Text.AlignRight
            text: memberRow.row.latencyShown ? memberRow.row.latency : ""
            font: Theme.text.bodySmall.font
            color: Theme.scheme.onSurfaceVariant
        }
        WrapRow {
            id: labels
            objectName: memberRow.row.key + "-labels"
            anchors.left: latency.right
            anchors.leftMargin: 16 * Theme.uiScale
            anchors.right: mark.visible ? mark.left : parent.right
            anchors.rightMargin: mark.visible ? 8 : 0
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            runSpacing: 4

            AppLabel {
                objectName: memberRow.row.key + "-label"
                width: Math.min(implicitWidth, labels.width)
                text: memberRow.row.label
                font.family: Theme.text.bodyMedium.font.family
                font.pixelSize: Theme.text.bodyMedium.font.pixelSize
                font.weight: memberRow.row.current ? 600 : 400
            }
            Repeater {
                model: memberRow.row.badges
                ServerBadge {
                    required property var modelData
                    required property int index
                    objectName: memberRow.row.key + "-badge-" + index
                    text: modelData.text
                    badgeStyle: modelData.style
                }
            }
        }
        Icon {
            id: mark
            objectName: memberRow.row.key + "-current"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            visible: memberRow.row.current === true
            glyph: Icons.checkCircleFill
            size: 16 * Theme.uiScale
            color: Theme.scheme.primary
        }
    }

    HoverHandler {
        id: hover
        cursorShape: memberRow.row.tappable ? Qt.PointingHandCursor : Qt.ArrowCursor
    }
    TapHandler {
        enabled: memberRow.row.tappable === true
        onTapped: memberRow.selected()
    }
}
