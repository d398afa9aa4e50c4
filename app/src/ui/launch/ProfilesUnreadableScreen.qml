import QtQuick
import Tarvel.App
import Tarvel.I18n
import Tarvel.Ui

// Shown when the stored subscription list cannot be read. Nothing is deleted here; Retry asks the
// root to read the list again.
Rectangle {
    id: screen
    objectName: "profiles-unreadable"
    color: Theme.canvas

    signal retry()

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420 * Theme.uiScale)
        spacing: 12 * Theme.uiScale

        Text {
            objectName: "profiles-unreadable-title"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: Texts.profilesUnreadableTitle
            textFormat: Text.PlainText
            color: Theme.scheme.onSurface
            font.pixelSize: Theme.text.titleLarge.pixelSize
        }
        Text {
            objectName: "profiles-unreadable-body"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: Texts.profilesUnreadableBody
            textFormat: Text.PlainText
            color: Theme.scheme.onSurfaceVariant
            font.pixelSize: Theme.text.bodyMedium.pixelSize
        }
        Rectangle {
            id: retryButton
            objectName: "profiles-unreadable-retry"
            anchors.horizontalCenter: parent.horizontalCenter
            width: retryLabel.implicitWidth + 48 * Theme.uiScale
            height: 40 * Theme.uiScale
            radius: height / 2
            color: Theme.scheme.primary

            Accessible.role: Accessible.Button
            Accessible.name: retryLabel.text
            Accessible.onPressAction: screen.retry()

            Text {
                id: retryLabel
                anchors.centerIn: parent
                text: Texts.profilesUnreadableRetry
                textFormat: Text.PlainText
                color: Theme.scheme.onPrimary
                font.pixelSize: Theme.text.labelLarge.pixelSize
            }
            MouseArea {
                anchors.fill: parent
                onClicked: screen.retry()
            }
        }
    }
}
