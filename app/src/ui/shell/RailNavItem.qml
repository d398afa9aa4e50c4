import QtQuick
import Tarvel.App
import Tarvel.Ui

// One destination of the rail: its icon above its label, primary on a faint wash when selected.
// A press first calls pointerDown (the home item's hero tap), then holds; the tap selects.
Item {
    id: item

    property string icon
    property string label
    property bool selected: false
    property color selectedColor: Theme.scheme.primary
    property color normalColor: Theme.scheme.onSurfaceVariant
    /// Sets this item's mouse cursor (the home item's paws); the pointing hand without it.
    property var applyCursor: null
    readonly property bool pressed: held
    property bool held: false
    readonly property real s: Theme.uiScale
    readonly property color ink: selected ? selectedColor : normalColor

    signal tapped()
    signal pointerDown()

    implicitHeight: content.implicitHeight + 16 * s
    // Tab reaches the destination and Space or Enter selects it, as a tap does.
    activeFocusOnTab: true
    Accessible.role: Accessible.PageTab
    Accessible.name: label
    Accessible.checkable: true
    Accessible.checked: selected
    Accessible.focusable: true
    Accessible.focused: activeFocus
    Accessible.onPressAction: item.tapped()
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            event.accepted = true
            item.tapped()
        }
    }

    function refreshCursor() {
        if (item.applyCursor)
            item.applyCursor(area, item.held)
    }

    Rectangle {
        anchors.fill: parent
        radius: 12 * item.s
        color: item.selected ? Qt.rgba(item.selectedColor.r, item.selectedColor.g, item.selectedColor.b, 0.12)
                             : "transparent"
    }
    Rectangle {
        objectName: item.objectName + "-focus"
        anchors.fill: parent
        radius: 12 * item.s
        color: "transparent"
        border.width: 2
        border.color: Theme.scheme.primary
        visible: item.activeFocus
    }
    Column {
        id: content
        anchors.centerIn: parent
        width: parent.width
        spacing: 4 * item.s

        Icon {
            anchors.horizontalCenter: parent.horizontalCenter
            glyph: item.icon
            size: 22 * item.s
            color: item.ink
        }
        Text {
            objectName: item.objectName + "-label"
            width: parent.width - 8 * item.s
            anchors.horizontalCenter: parent.horizontalCenter
            horizontalAlignment: Text.AlignHCenter
            text: item.label
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            color: item.ink
            font.pixelSize: Theme.text.labelMedium.pixelSize
            font.weight: item.selected ? 700 : 500
        }
    }
    MouseArea {
        id: area
        objectName: item.objectName + "-area"
        anchors.fill: parent
        hoverEnabled: true
        onPressed: {
            item.pointerDown()
            item.held = true
        }
        onReleased: item.held = false
        onCanceled: item.held = false
        onClicked: item.tapped()
    }
    // Items without cursors of their own show the click pointer.
    HoverHandler {
        enabled: !item.applyCursor
        cursorShape: Qt.PointingHandCursor
    }
    onHeldChanged: refreshCursor()
    onApplyCursorChanged: refreshCursor()
    Component.onCompleted: refreshCursor()
}
