import QtQuick
import Tarvel.App
import Tarvel.I18n
import Tarvel.Ui

// The core versions the user can switch to, newest first, scrolled so that the active one is in
// view; "You're on the latest version" when there is none. Choosing one closes the dialog first,
// then reports the choice.
AppDialog {
    id: dialog

    // { version, subtitle, active } per option.
    property var options: []
    signal chosen(int index)

    objectName: "core-versions-dialog"
    title: Texts.settingsCoreVersions

    contentItem: Item {
        // A fixed width: the dialog's own limits follow the scale.
        implicitWidth: 360
        implicitHeight: dialog.options.length === 0 ? empty.implicitHeight : list.implicitHeight

        AppLabel {
            id: empty
            objectName: "core-versions-empty"
            visible: dialog.options.length === 0
            width: parent.width
            text: Texts.settingsCoreUpToDate
            wrapMode: Text.Wrap
            elide: Text.ElideNone
            font: Theme.text.bodyMedium.font
            color: Theme.scheme.onSurface
        }
        CoreVersionsList {
            id: list
            objectName: "core-versions-list-" + dialog.options.length
            visible: dialog.options.length > 0
            width: parent.width
            options: dialog.options
            // What the window leaves the content beside the title, the buttons and the margins.
            available: dialog.parent ? dialog.parent.height - 32 - dialog.topPadding - dialog.bottomPadding
                                       - dialog.implicitHeaderHeight - dialog.implicitFooterHeight : Infinity
            onChosen: (index) => {
                dialog.close()
                dialog.chosen(index)
            }
        }
    }

    buttons: [
        AppButton {
            objectName: "core-versions-cancel"
            kind: "text"
            text: Texts.settingsCancel
            onClicked: dialog.close()
        }
    ]
}
