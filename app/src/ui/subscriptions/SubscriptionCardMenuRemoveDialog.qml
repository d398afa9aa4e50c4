import QtQuick
import Tarvel.App
import Tarvel.I18n
import Tarvel.Ui

// Confirms removing a subscription; the outcome is true only for "Remove".
AppDialog {
    id: dialog

    /// The question, naming the subscription (a provider's name: shown as plain text).
    property string text

    objectName: "subscription-remove-confirm"
    title: Texts.subRemoveTitle

    contentItem: SubscriptionDialogText {
        objectName: "subscription-remove-text"
        text: dialog.text
    }

    buttons: [
        AppButton {
            objectName: "subscription-remove-cancel"
            kind: "text"
            text: Texts.subDialogCancel
            onClicked: {
                dialog.outcome = false
                dialog.close()
            }
        },
        DestructiveButton {
            objectName: "subscription-remove-confirm-button"
            text: Texts.subCardRemove
            pressCallback: function() {
                dialog.outcome = true
                dialog.close()
            }
        }
    ]
}
