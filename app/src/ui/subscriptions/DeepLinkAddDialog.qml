import QtQuick
import Tarvel.App
import Tarvel.I18n
import Tarvel.Ui

// Confirms a link that adds a subscription from `host`; `outcome` is true only for "Add".
AppDialog {
    id: dialog

    property string host

    objectName: "deep-link-add"
    title: Texts.deepLinkAddTitle

    contentItem: SubscriptionDialogText {
        objectName: "deep-link-add-text"
        text: Texts.deepLinkAddText(dialog.host)
    }

    buttons: [
        AppButton {
            objectName: "deep-link-add-cancel"
            kind: "text"
            text: Texts.deepLinkAddCancel
            onClicked: { dialog.outcome = false; dialog.close() }
        },
        AppButton {
            objectName: "deep-link-add-confirm"
            kind: "filled"
            text: Texts.deepLinkAddConfirm
            onClicked: { dialog.outcome = true; dialog.close() }
        }
    ]
}
