import QtQuick
import Tarvel.Ui

// The inline line of the bypass dialogs when a save failed: an outlined error mark and the message.
Row {
    id: root

    property string message

    topPadding: 8
    spacing: 8

    // The outlined error mark, 18 across.
    Rectangle {
        objectName: "exclusion-failure-icon"
        width: 18
        height: 18
        radius: 9
        color: "transparent"
        border.width: 1.5
        border.color: Theme.scheme.onSurface

        Text {
            anchors.centerIn: parent
            text: "!"
            color: Theme.scheme.onSurface
            font.pixelSize: 12
            font.weight: Font.Bold
        }
    }

    Text {
        objectName: "exclusion-failure-message"
        width: root.parent ? Math.max(0, Math.min(implicitWidth, root.parent.width - 26)) : implicitWidth
        text: root.message
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.scheme.onSurface
        font.pixelSize: Theme.text.bodySmall.pixelSize
        Accessible.role: Accessible.AlertMessage
        Accessible.name: text
    }
}
