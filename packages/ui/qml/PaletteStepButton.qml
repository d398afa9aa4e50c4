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

    width: 32
    height: 32
    radius: 8
    color: Colors.alpha(Theme.scheme.primary, active ? 0.12 : 0.06)
    border.width: 1
    border.color: Colors.alpha(Theme.scheme.primary, active ? 0.45 : 0.20)
    Accessible.role: Accessible.Button
    Accessible.name: accessibleName

    Icon {
        anchors.centerIn: parent
        glyph: button.glyph
        size: 20
        color: button.active ? Theme.scheme.primary : Colors.alpha(Theme.scheme.onSurface, 0.38)
    }

    MouseArea {
        anchors.fill: parent
        enabled: button.active
        cursorShape: button.active ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: {
            const callback = button.callback
            Frames.afterFrame(button.owner ? button.owner : button, () => {
                if (typeof callback === "function")
                    callback()
            })
        }
    }
}
