import QtQuick
import Tarvel.Ui

// The palette picker's previous or next button: enabled while it has a callback, which it calls
// after the frame and only while the picker is still shown.
Rectangle {
    id: button

    property string glyph
    property string accessibleName
    property var callback: null
    property Item owner
    readonly property bool active: typeof callback === "function"

    function press() {
        const callback = button.callback
        Frames.afterFrame(button.owner ? button.owner : button, () => {
            if (typeof callback === "function")
                callback()
        })
    }

    width: 32
    height: 32
    radius: 8
    // Without a callback the button is disabled: it takes no taps, keys or focus. Qt 6.4 gives
    // assistive tools no disabled state to read, so it reads as a button that takes no focus.
    enabled: active
    activeFocusOnTab: active
    color: Colors.alpha(Theme.scheme.primary, active ? 0.12 : 0.06)
    border.width: activeFocus ? 2 : 1
    border.color: Colors.alpha(Theme.scheme.primary, activeFocus ? 1 : active ? 0.45 : 0.20)
    Accessible.role: Accessible.Button
    Accessible.name: accessibleName
    Accessible.focusable: active
    Accessible.onPressAction: if (button.active) button.press()
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            event.accepted = true
            button.press()
        }
    }

    Icon {
        anchors.centerIn: parent
        glyph: button.glyph
        size: 20
        color: button.active ? Theme.scheme.primary : Colors.alpha(Theme.scheme.onSurface, 0.38)
    }

    MouseArea {
        anchors.fill: parent
        cursorShape: button.active ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: button.press()
    }
}
