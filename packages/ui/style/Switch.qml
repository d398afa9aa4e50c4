import QtQuick
import QtQuick.Templates as T
import Tarvel.Ui

// QtQuick.Controls' Switch in our style (toggles itself, as a Controls switch does).
T.Switch {
    id: control

    readonly property color tone: checked ? Theme.brand.power : Theme.conn.idle

    implicitWidth: 52 * Theme.uiScale
    implicitHeight: 32 * Theme.uiScale
    hoverEnabled: true

    indicator: Rectangle {
        width: control.width
        height: control.height
        radius: height / 2
        color: Colors.alpha(control.tone, 0.38)
        opacity: control.enabled ? 1 : 0.38
        Rectangle {
            readonly property real inset: 4 * Theme.uiScale
            width: parent.height - 2 * inset
            height: width
            radius: width / 2
            y: inset
            x: control.checked ? parent.width - width - inset : inset
            color: control.tone
            Behavior on x { NumberAnimation { duration: 120; easing.type: Easing.OutCubic } }
        }
    }
}
