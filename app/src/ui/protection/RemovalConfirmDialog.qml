import QtQuick
import Tarvel.I18n
import Tarvel.Ui

// Asks before a removal: Cancel, or the destructive Remove. Closing it counts as Cancel.
AppDialog {
    id: dialog

    property string body
    property string actionKey

    outcome: false

    contentItem: Flickable {
        id: scroller
        implicitWidth: label.implicitWidth
        implicitHeight: Math.min(label.implicitHeight, 320 * Theme.uiScale)
        contentWidth: width
        contentHeight: label.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        AppLabel {
            id: label
            objectName: dialog.objectName + "-body"
            width: scroller.width
            text: dialog.body
            color: Theme.scheme.onSurfaceVariant
            wrapMode: Text.Wrap
            elide: Text.ElideNone
        }
    }

    buttons: [
        AppButton {
            objectName: dialog.objectName + "-cancel"
            kind: "text"
            text: Texts.protectionRemoveCancel
            onClicked: {
                dialog.outcome = false
                dialog.close()
            }
        },
        DestructiveButton {
            objectName: dialog.actionKey
            text: Texts.protectionRemoveConfirm
            pressCallback: function() {
                dialog.outcome = true
                dialog.close()
            }
        }
    ]
}
