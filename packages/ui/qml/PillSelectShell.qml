import QtQuick
import Tarvel.Ui

// The pill-shaped trigger of a selection menu: a track around a tappable stadium.
SettingsPillTrack {
    id: shell

    default property alias content: inner.data
    readonly property alias hovered: mouse.containsMouse
    readonly property alias pressed: mouse.pressed
    property string accessibleName
    signal tapped()

    Item {
        id: stadium
        implicitWidth: inner.width + 2 * SettingsControlMetrics.innerHorizontal
        implicitHeight: inner.height + 2 * SettingsControlMetrics.innerVertical
        width: implicitWidth
        height: implicitHeight
        // Tab reaches the trigger and Space or Enter opens its menu, as a tap does.
        activeFocusOnTab: true
        Accessible.role: Accessible.Button
        Accessible.name: shell.accessibleName
        Accessible.focusable: true
        Accessible.focused: activeFocus
        Accessible.onPressAction: shell.tapped()
        Keys.onPressed: (event) => {
            if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                event.accepted = true
                shell.tapped()
            }
        }

        Rectangle {
            anchors.fill: parent
            radius: height / 2
            color: "transparent"
            border.width: 2
            border.color: Theme.scheme.primary
            visible: stadium.activeFocus
        }

        Ripple {
            anchors.fill: parent
            radius: height / 2
            hovered: mouse.containsMouse
            pressed: mouse.pressed
            pressPoint: Qt.point(mouse.mouseX, mouse.mouseY)
        }
        Item {
            id: inner
            x: SettingsControlMetrics.innerHorizontal
            y: SettingsControlMetrics.innerVertical
            width: childrenRect.width
            height: childrenRect.height
        }
        MouseArea {
            id: mouse
            objectName: shell.objectName.length > 0 ? shell.objectName + "-area" : ""
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: shell.tapped()
        }
    }
}
