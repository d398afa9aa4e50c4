import QtQuick
import Tarvel.Ui

// One palette in the picker's popover: the check box column, the label and the swatch.
Item {
    id: row

    property var palette
    property string label
    property bool current: false
    signal chosen()

    objectName: palette ? "settings-palette-item-" + palette.id : ""
    implicitHeight: Math.max(content.implicitHeight + 16, 44)

    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.checked: current

    Ripple {
        anchors.fill: parent
        radius: 8
        hovered: mouse.containsMouse
        pressed: mouse.pressed
    }

    Row {
        id: content
        anchors.verticalCenter: parent.verticalCenter
        x: 8
        width: parent.width - 16
        spacing: 8

        Item {
            width: 18 * Theme.uiScale
            height: 18 * Theme.uiScale
            anchors.verticalCenter: parent.verticalCenter
            Icon {
                objectName: "settings-palette-check"
                anchors.centerIn: parent
                visible: row.current
                glyph: Icons.check
                size: 16 * Theme.uiScale
                color: Theme.scheme.primary
            }
        }
        AppLabel {
            anchors.verticalCenter: parent.verticalCenter
            width: content.width - 18 * Theme.uiScale - 24 * Theme.uiScale - 2 * content.spacing
            text: row.label
            font.family: Theme.text.bodyMedium.font.family
            font.pixelSize: Theme.text.bodyMedium.font.pixelSize
            font.weight: row.current ? 600 : 400
            wrapMode: Text.Wrap
            maximumLineCount: 2
        }
        Grid {
            objectName: "settings-palette-swatch"
            readonly property var variant: row.palette ? (Theme.dark ? row.palette.dark : row.palette.light) : null
            readonly property real dot: (24 * Theme.uiScale - 3) / 2
            anchors.verticalCenter: parent.verticalCenter
            columns: 2
            spacing: 3
            Repeater {
                model: ["primary", "accent", "tertiary", "iris"]
                Rectangle {
                    required property string modelData
                    width: parent.dot
                    height: width
                    radius: width / 2
                    color: parent.variant ? parent.variant[modelData] : "transparent"
                }
            }
        }
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: row.chosen()
    }
}
