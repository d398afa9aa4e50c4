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

    // A wrapping text gets its width from the dialog, not the other way round.
    contentItem: Item {
        implicitWidth: 420 * Theme.uiScale
        implicitHeight: body.implicitHeight
        AppLabel {
            id: body
            width: parent.width
            objectName: "insecure-subscription-text"
            text: Texts.insecureSubscriptionText
            wrapMode: Text.Wrap
            elide: Text.ElideNone
            color: Theme.scheme.onSurfaceVariant
        }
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
