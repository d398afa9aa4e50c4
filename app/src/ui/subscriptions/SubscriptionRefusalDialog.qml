import QtQuick
import Tarvel.App
import Tarvel.I18n
import Tarvel.Ui

// A refusal that names the provider's account page: its text, the page and OK. The page button
// only asks; C++ opens the page and closes the dialog once it opened.
AppDialog {
    id: dialog

    property string message

    signal pageRequested()

    objectName: "subscription-refusal"
    title: Texts.subscriptionRefusalTitle

    // A wrapping text gets its width from the dialog, not the other way round.
    contentItem: Item {
        implicitWidth: 420 * Theme.uiScale
        implicitHeight: body.implicitHeight
        AppLabel {
            id: body
            width: parent.width
            objectName: "subscription-refusal-text"
            text: dialog.message
            wrapMode: Text.Wrap
            elide: Text.ElideNone
            color: Theme.scheme.onSurfaceVariant
        }
    }

    buttons: [
        AppButton {
            objectName: "subscription-refusal-page"
            kind: "text"
            glyph: "\u2197"
            glyphSize: 16 * Theme.uiScale
            text: Texts.subscriptionRefusalOpenAccount
            onClicked: dialog.pageRequested()
        },
        AppButton {
            objectName: "subscription-refusal-ok"
            kind: "text"
            text: Texts.subscriptionRefusalOk
            onClicked: dialog.close()
        }
    ]
}
