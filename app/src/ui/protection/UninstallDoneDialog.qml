import QtQuick
import QtQuick.Templates as T
import Tarvel.I18n
import Tarvel.Ui

// The end of a complete removal: neither a click beside it nor Escape closes it; only Quit does,
// and the process ends then.
AppDialog {
    id: dialog

    property string brandName

    objectName: "uninstall-done"
    title: Texts.protectionUninstallDoneTitle
    closePolicy: T.Popup.NoAutoClose
    outcome: false

    contentItem: AppLabel {
        objectName: "uninstall-done-body"
        text: Texts.protectionUninstallDoneBody(dialog.brandName)
        color: Theme.scheme.onSurfaceVariant
        wrapMode: Text.Wrap
        elide: Text.ElideNone
    }

    buttons: AppButton {
        objectName: "uninstall-quit"
        kind: "filled"
        text: Texts.protectionUninstallQuit
        onClicked: {
            dialog.outcome = true
            dialog.close()
        }
    }
}
