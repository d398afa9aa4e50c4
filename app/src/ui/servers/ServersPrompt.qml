import QtQuick
import Tarvel.Ui

// Why the servers page shows no list: an icon and the reason, centred.
Item {
    id: prompt

    property string glyph
    property string text

    Column {
        anchors.centerIn: parent
        width: parent.width
        spacing: 0

        Icon {
            objectName: "servers-prompt-icon"
            anchors.horizontalCenter: parent.horizontalCenter
            glyph: prompt.glyph
            size: 44 * Theme.uiScale
            color: Theme.onSurfaceDim
        }
        Item { width: 1; height: 12 }
        AppLabel {
            objectName: "servers-prompt"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            elide: Text.ElideNone
            text: prompt.text
            color: Theme.onSurfaceDim
        }
    }
}
