import QtQuick
import Tarvel.App
import Tarvel.Ui

// One destination of the bottom bar: icon above label on a rounded wash when selected.
Item {
    id: cell

    property string navId
    property string icon
    property string label
    property bool selected: false
    readonly property real s: Theme.uiScale
    readonly property color ink: selected ? Theme.scheme.onSecondaryContainer : Theme.scheme.onSurfaceVariant

    signal tapped()

    Rectangle {
        objectName: "navbar-" + cell.navId + "-fill"
        anchors.fill: parent
        anchors.margins: 6 * cell.s
        radius: 16 * cell.s
        color: cell.selected ? Theme.scheme.secondaryContainer
                             : Qt.rgba(Theme.scheme.secondaryContainer.r, Theme.scheme.secondaryContainer.g,
                                       Theme.scheme.secondaryContainer.b, 0)
        Behavior on color { ColorAnimation { duration: 200 } }
    }
    Column {
        anchors.centerIn: parent
        width: parent.width - 12 * cell.s
        spacing: 2 * cell.s

        Icon {
            anchors.horizontalCenter: parent.horizontalCenter
            glyph: cell.icon
            size: 20 * cell.s
            color: cell.ink
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: cell.label
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            color: cell.ink
            font.pixelSize: Theme.text.labelMedium.pixelSize
            font.weight: cell.selected ? 700 : 500
        }
    }
    MouseArea {
        objectName: "navbar-" + cell.navId
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: cell.tapped()
    }
}
