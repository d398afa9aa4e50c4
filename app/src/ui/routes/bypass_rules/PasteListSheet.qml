import QtQuick
import QtQuick.Templates as T
import Tarvel.App
import Tarvel.I18n
import Tarvel.Ui

// A modal sheet at the bottom of the window for pasting many bypass entries at once: the text,
// what Add would do with it, a failed save inline, Cancel and Add. It closes with the number
// added (`outcome`), or without one when cancelled or dismissed.
T.Popup {
    id: sheet

    property var outcome
    property BypassPasteViewModel viewModel: null
    readonly property real lineHeight: Math.ceil(field.font.pixelSize * 1.4)

    objectName: "bypass-paste-sheet"
    parent: T.Overlay.overlay
    modal: true
    dim: true
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
    width: parent ? Math.min(parent.width, 720 * Theme.uiScale) : 0
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? parent.height - height : 0
    padding: 16
    bottomPadding: 16 + ListInsets.dockedBottom
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    height: parent ? Math.min(implicitHeight, parent.height) : implicitHeight

    T.Overlay.modal: Rectangle { color: Colors.alpha(Theme.scheme.scrim, 0.32) }

    background: Rectangle {
        color: Theme.scheme.surfaceContainerLow
        radius: 28 * Theme.uiScale
        // Square at the bottom, where the sheet meets the window's edge.
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: parent.radius
            color: parent.color
        }
    }

    contentItem: Column {
        spacing: 8 * Theme.uiScale

        AppLabel {
            objectName: "bypass-paste-title"
            width: parent.width
            text: Texts.bypassPasteTitle
            font: Theme.text.titleLarge.font
        }
        AppLabel {
            width: parent.width
            wrapMode: Text.Wrap
            elide: Text.ElideNone
            text: Texts.bypassFormatHint
            color: Theme.scheme.onSurfaceVariant
            font: Theme.text.bodySmall.font
        }
        Rectangle {
            id: frame
            width: parent.width
            // At least 4 and at most 10 lines; beyond that the text scrolls.
            height: Math.max(4 * sheet.lineHeight, Math.min(10 * sheet.lineHeight, field.implicitHeight))
                    + 2 * 12 * Theme.uiScale
            radius: 12 * Theme.uiScale
            color: "transparent"
            border.width: field.activeFocus ? 2 : 1
            border.color: field.activeFocus ? Theme.scheme.primary : Theme.scheme.outline

            Flickable {
                id: flick
                anchors.fill: parent
                anchors.margins: 12 * Theme.uiScale
                clip: true
                contentWidth: width
                contentHeight: field.implicitHeight
                boundsBehavior: Flickable.StopAtBounds

                T.TextArea.flickable: T.TextArea {
                    id: field
                    objectName: "bypass-paste-field"
                    width: flick.width
                    padding: 0
                    wrapMode: TextEdit.Wrap
                    textFormat: TextEdit.PlainText
                    readOnly: sheet.viewModel === null || sheet.viewModel.saving
                    font: Theme.text.bodyLarge.font
                    color: Theme.scheme.onSurface
                    selectionColor: Colors.alpha(Theme.scheme.primary, 0.32)
                    selectedTextColor: Theme.scheme.onSurface
                    onTextChanged: if (sheet.viewModel) sheet.viewModel.text = text
                }
            }
        }
        AppLabel {
            objectName: "bypass-paste-preview"
            width: parent.width
            visible: sheet.viewModel !== null && sheet.viewModel.previewShown
            text: sheet.viewModel ? sheet.viewModel.previewText : ""
            color: Theme.scheme.onSurfaceVariant
            font: Theme.text.bodyMedium.font
        }
        ExclusionFailureNotice {
            objectName: "bypass-paste-failure"
            visible: sheet.viewModel !== null && sheet.viewModel.failureText.length > 0
            message: sheet.viewModel ? sheet.viewModel.failureText : ""
        }
        Item {
            width: parent.width
            height: actions.implicitHeight

            Row {
                id: actions
                anchors.right: parent.right
                spacing: 8 * Theme.uiScale

                AppButton {
                    objectName: "bypass-paste-cancel"
                    kind: "text"
                    text: Texts.bypassCancel
                    onClicked: sheet.close()
                }
                AppButton {
                    objectName: "bypass-paste-add"
                    text: Texts.bypassAdd
                    enabled: sheet.viewModel !== null && sheet.viewModel.addEnabled
                    onClicked: sheet.viewModel.save()
                }
            }
        }
    }

    onOpened: field.forceActiveFocus()
}
