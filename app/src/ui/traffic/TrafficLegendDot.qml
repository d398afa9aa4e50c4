import QtQuick
import Tarvel.Ui

// A legend entry: a dot in the series colour and its label.
Row {
    id: dot

    property color dotColor
    property string label

    spacing: 6

    Rectangle {
        anchors.verticalCenter: parent.verticalCenter
        width: 8
        height: 8
        radius: 4
        color: dot.dotColor
    }
    Text {
        anchors.verticalCenter: parent.verticalCenter
        text: dot.label
        textFormat: Text.PlainText
        font: Theme.text.labelSmall.font
        color: Theme.scheme.onSurfaceVariant
    }
}
