import QtQuick
import Tarvel.App
import Tarvel.I18n
import Tarvel.Ui

// Renders its content alone, unless the window is frameless: then a plain title strip with the
// window's title and a close control sits above the content, which fills the rest.
Item {
    id: frame
    property bool framed: false
    property string title: ""
    default property alias content: body.data

    signal closeRequested()

    Rectangle {
        id: strip
        objectName: "window-title-bar"
        visible: frame.framed
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: frame.framed ? 36 : 0
        color: Theme.canvas

        // Dragging the strip moves the frameless window.
        DragHandler {
            target: null
            onActiveChanged: if (active && frame.Window.window) frame.Window.window.startSystemMove()
        }

        Text {
            objectName: "window-title"
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            text: frame.title
            textFormat: Text.PlainText
            color: Theme.scheme.onSurfaceVariant
            font.pixelSize: Theme.text.labelMedium.pixelSize
        }

        Rectangle {
            id: close
            objectName: "window-close"
            anchors.right: parent.right
            anchors.top: parent.top
            width: 46
            height: 36
            color: closeArea.containsMouse ? Qt.rgba(0xE8 / 255, 0x11 / 255, 0x23 / 255, 0.88) : "transparent"

            Accessible.role: Accessible.Button
            Accessible.name: Texts.windowCloseLabel
            Accessible.onPressAction: frame.closeRequested()

            // A drawn cross: the icon font is not needed for the one glyph.
            Repeater {
                model: [45, -45]
                Rectangle {
                    required property var modelData
                    anchors.centerIn: parent
                    width: 14
                    height: 1.5
                    rotation: modelData
                    color: closeArea.containsMouse ? "white" : Theme.scheme.onSurfaceVariant
                }
            }
            MouseArea {
                id: closeArea
                anchors.fill: parent
                hoverEnabled: true
                onClicked: frame.closeRequested()
            }
        }
    }

    Item {
        id: body
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: strip.bottom
        anchors.bottom: parent.bottom
    }
}
