import QtQuick
import Tarvel.Ui

// The inline line of the bypass dialogs when a save failed: an outlined error mark and the message.
Row {
    id: root

    property string message

    topPadding: 8
    spacing: 8

    Icon {
        objectName: "exclusion-failure-icon"
        glyph: Icons.errorOutline
        size: 18
        color: Theme.scheme.onSurface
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
