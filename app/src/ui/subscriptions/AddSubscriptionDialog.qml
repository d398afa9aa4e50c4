import QtQuick
import Tarvel.App
import Tarvel.I18n
import Tarvel.Ui

// Adds a subscription from a typed or pasted address. Its outcome is the field's text on
// "Continue" (or Enter), none on "Cancel" or a dismissal; the flow trims it and ignores a blank one.
AppDialog {
    id: dialog

    /// Where the paste button reads the clipboard (`pastedText()`: trimmed text or null).
    property var paste: null

    function submit() {
        dialog.outcome = field.text.trim()
        dialog.close()
    }

    objectName: "subscription-add"
    title: Texts.subAddTitle
    onOpened: field.forceActiveFocus()

    contentItem: Column {
        spacing: 4 * Theme.uiScale

        AppLabel {
            text: Texts.subLinkLabel
            font: Theme.text.bodySmall.font
            color: Theme.scheme.onSurfaceVariant
        }
        Row {
            spacing: 8 * Theme.uiScale

            AppTextField {
                id: field
                objectName: "subscription-add-link"
                width: 280 * Theme.uiScale
                placeholderText: Texts.subAddLinkHint
                inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
                onAccepted: dialog.submit()
            }
            IconButton {
                id: pasteButton
                objectName: "subscription-add-paste"
                anchors.verticalCenter: field.verticalCenter
                glyph: Icons.paste
                Accessible.name: Texts.subAddPasteTooltip
                onClicked: {
                    const text = dialog.paste ? dialog.paste.pastedText() : null
                    if (text !== null && text !== undefined)
                        field.text = text
                }
                AppToolTip {
                    objectName: "subscription-add-paste-tooltip"
                    visible: pasteButton.hovered
                    text: Texts.subAddPasteTooltip
                }
            }
        }
    }

    buttons: [
        AppButton {
            objectName: "subscription-add-cancel"
            kind: "text"
            text: Texts.subDialogCancel
            onClicked: dialog.close()
        },
        AppButton {
            objectName: "subscription-add-continue"
            kind: "filled"
            text: Texts.subAddContinue
            onClicked: dialog.submit()
        }
    ]
}
