import QtQuick
import Tarvel.App
import Tarvel.Ui

// The session status under the rail's settings item: the dot, then the word, which wraps
// between words (three lines at most) and shrinks to 0.8 of its size before a word is cut.
Item {
    id: status

    property color dotColor
    property string word
    property real fontScale: 1
    readonly property real s: Theme.uiScale

    implicitHeight: Math.max(dot.height, label.implicitHeight)

    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 6 * status.s

        StatusDot {
            id: dot
            objectName: "railStatusDot"
            anchors.verticalCenter: parent.verticalCenter
            color: status.dotColor
        }
        Text {
            id: label
            objectName: "railStatusWord"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, status.width - dot.width - parent.spacing)
            text: status.word
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            maximumLineCount: 3
            elide: Text.ElideRight
            color: Theme.scheme.onSurfaceVariant
            font.pixelSize: Theme.text.labelSmall.pixelSize * status.fontScale
            font.weight: Theme.text.labelSmall.weight
        }
    }
}
