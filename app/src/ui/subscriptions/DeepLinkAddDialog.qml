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

    // A wrapping text gets its width from the dialog, not the other way round.
    contentItem: Item {
        implicitWidth: 420 * Theme.uiScale
        implicitHeight: body.implicitHeight
        AppLabel {
            id: body
            width: parent.width
            objectName: "deep-link-add-text"
            text: Texts.deepLinkAddText(dialog.host)
            wrapMode: Text.Wrap
            elide: Text.ElideNone
            color: Theme.scheme.onSurfaceVariant
        }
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
