import QtQuick
import Tarvel.I18n
import Tarvel.Ui

// Asks before the first connect installs the privileged helper, whose administrator prompt comes
// next. Closing it without an answer counts as Cancel.
AppDialog {
    id: dialog

    objectName: "privileged-install-dialog"
    title: Texts.protectionAdminTitle
    outcome: false

    contentItem: Flickable {
        id: scroller
        implicitWidth: body.implicitWidth
        implicitHeight: Math.min(body.implicitHeight, 320 * Theme.uiScale)
        contentWidth: width
        contentHeight: body.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        AppLabel {
            id: body
            objectName: "privileged-install-body"
            width: scroller.width
            text: Texts.protectionAdminBody
            color: Theme.scheme.onSurfaceVariant
            wrapMode: Text.Wrap
            elide: Text.ElideNone
        }
    }

    buttons: [
        AppButton {
            objectName: "privileged-install-cancel"
            kind: "text"
            text: Texts.protectionAdminCancel
            onClicked: {
                dialog.outcome = false
                dialog.close()
            }
        },
        AppButton {
            objectName: "privileged-install-continue"
            kind: "filled"
            text: Texts.protectionAdminContinue
            onClicked: {
                dialog.outcome = true
                dialog.close()
            }
        }
    ]
}
