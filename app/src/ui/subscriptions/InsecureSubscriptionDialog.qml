import QtQuick
import Tarvel.App
import Tarvel.I18n
import Tarvel.Ui

// Consent before an unprotected http address is fetched; `outcome` is true only for "Continue
// anyway" (a dismissal leaves it unset).
AppDialog {
    id: dialog

    objectName: "insecure-subscription"
    title: Texts.insecureSubscriptionTitle

    contentItem: SubscriptionDialogText {
        objectName: "insecure-subscription-text"
        text: Texts.insecureSubscriptionText
    }

    buttons: [
        AppButton {
            objectName: "insecure-subscription-cancel"
            kind: "text"
            text: Texts.insecureSubscriptionCancel
            onClicked: { dialog.outcome = false; dialog.close() }
        },
        AppButton {
            objectName: "insecure-subscription-continue"
            kind: "text"
            ink: Theme.scheme.error
            overlay: Theme.scheme.error
            text: Texts.insecureSubscriptionContinue
            onClicked: { dialog.outcome = true; dialog.close() }
        }
    ]
}
