import QtQuick
import Tarvel.App
import Tarvel.Ui

// The empty connections page: an icon, why there is nothing, and the one action that helps.
Item {
    id: nothing

    property string glyph
    property string text
    property string actionLabel

    signal actionTriggered()

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48 * Theme.uiScale, 560 * Theme.uiScale)
        spacing: 0

        Icon {
            objectName: "connectionsEmptyIcon"
            anchors.horizontalCenter: parent.horizontalCenter
            glyph: nothing.glyph
            size: 40 * Theme.uiScale
            color: Theme.scheme.onSurfaceVariant
        }
        Item { width: 1; height: 12 * Theme.uiScale }
        AppLabel {
            objectName: "connectionsEmpty"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            elide: Text.ElideNone
            text: nothing.text
            color: Theme.onSurfaceDim
            font: Theme.text.bodyMedium.font
        }
        Item { width: 1; height: 16 * Theme.uiScale; visible: action.visible }
        RoutesButton {
            id: action
            objectName: "connectionsConnect"
            visible: nothing.actionLabel.length > 0
            anchors.horizontalCenter: parent.horizontalCenter
            outlined: true
            glyph: Icons.power
            text: nothing.actionLabel
            onClicked: nothing.actionTriggered()
        }
    }
}
