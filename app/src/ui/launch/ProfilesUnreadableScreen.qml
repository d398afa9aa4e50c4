import QtQuick
import Tarvel.App
import Tarvel.I18n
import Tarvel.Ui

// Shown when the stored subscription list cannot be read. Nothing is deleted or written here;
// Retry reads the list again and the root shows what that reading gives.
Rectangle {
    id: screen

    readonly property real s: Theme.uiScale

    objectName: "profiles-unreadable"
    color: Theme.canvas

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420 * screen.s)
        spacing: 12 * screen.s

        FolderOffGlyph {
            objectName: "profiles-unreadable-icon"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 48 * screen.s
            height: 48 * screen.s
            color: Theme.scheme.error
        }
        AppLabel {
            objectName: "profiles-unreadable-title"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            elide: Text.ElideNone
            text: Texts.profilesUnreadableTitle
            font: Theme.text.titleLarge.font
            color: Theme.scheme.onSurface
        }
        AppLabel {
            objectName: "profiles-unreadable-body"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            elide: Text.ElideNone
            text: Texts.profilesUnreadableBody
            font: Theme.text.bodyMedium.font
            color: Theme.scheme.onSurfaceVariant
        }
        AppButton {
            objectName: "profiles-unreadable-retry"
            anchors.horizontalCenter: parent.horizontalCenter
            text: Texts.profilesUnreadableRetry
            onClicked: LaunchContext.retryProfiles()
        }
    }
}
