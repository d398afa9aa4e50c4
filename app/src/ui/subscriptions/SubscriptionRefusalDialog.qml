import QtQuick
import Tarvel.App
import Tarvel.I18n
import Tarvel.Ui

// A refusal that names the provider's account page: its text, the page and OK. The page button
// only asks, through the relay the flow hands over; C++ opens the page and closes the dialog once
// it opened.
AppDialog {
    id: dialog

    property string message
    property SubscriptionDialogRelay pageRelay

    objectName: "subscription-refusal"
    title: Texts.subscriptionRefusalTitle

    contentItem: SubscriptionDialogText {
        objectName: "subscription-refusal-text"
        text: dialog.message
    }

    buttons: [
        AppButton {
            objectName: "subscription-refusal-page"
            kind: "text"
            glyph: Icons.openExternal
            glyphSize: 16 * Theme.uiScale
            text: Texts.subscriptionRefusalOpenAccount
            onClicked: if (dialog.pageRelay) dialog.pageRelay.fire()
        },
        AppButton {
            objectName: "subscription-refusal-ok"
            kind: "text"
            text: Texts.subscriptionRefusalOk
            onClicked: dialog.close()
        }
    ]
}
