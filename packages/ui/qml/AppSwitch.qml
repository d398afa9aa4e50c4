import QtQuick
import QtQuick.Templates as T
import Tarvel.Ui

// An on/off switch in the power colour (on) and the idle colour (off). It shows `value`; a toggle
// calls `changeCallback` with the new flag and waits for the caller to pass it back. Without a
// callback it is disabled.
T.Switch {
    id: control

    property bool value: false
    property var changeCallback: null
    readonly property color tone: checked ? Theme.brand.power : Theme.conn.idle

    checked: value
    enabled: typeof changeCallback === "function"
    hoverEnabled: true
    implicitWidth: 52 * Theme.uiScale
    implicitHeight: 32 * Theme.uiScale
    Accessible.role: Accessible.CheckBox
    Accessible.checked: value

    onToggled: {
        const wanted = checked
        // The shown state follows the caller, not the click.
        checked = Qt.binding(() => control.value)
        if (typeof changeCallback === "function")
            changeCallback(wanted)
    }

    HoverHandler { cursorShape: Qt.PointingHandCursor; enabled: control.enabled }

    indicator: Rectangle {
        objectName: "app-switch-track"
        width: control.width
        height: control.height
        radius: height / 2
        color: Colors.alpha(control.tone, 0.38)
        opacity: control.enabled ? 1 : 0.38

        Rectangle {
            objectName: "app-switch-thumb"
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
