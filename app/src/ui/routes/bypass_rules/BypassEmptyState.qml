import QtQuick
import Tarvel.App
import Tarvel.I18n
import Tarvel.Ui

// The empty bypass list: what the list is for, what it takes, and in the advanced view the way
// to paste a whole list.
Flickable {
    id: empty

    property bool advanced: false

    signal pasteRequested()

    objectName: "bypass-empty"
    clip: true
    contentWidth: width
    contentHeight: Math.max(height, column.implicitHeight + 48 * Theme.uiScale)
    boundsBehavior: Flickable.StopAtBounds

    Column {
        id: column
        width: Math.min(empty.width - 48 * Theme.uiScale, 480 * Theme.uiScale)
        x: (empty.width - width) / 2
        y: Math.max(24 * Theme.uiScale, (empty.height - implicitHeight) / 2)
        spacing: 8 * Theme.uiScale

        BypassGlyph {
            objectName: "bypass-empty-icon"
            anchors.horizontalCenter: parent.horizontalCenter
            name: "route"
            size: 44 * Theme.uiScale
            color: Theme.scheme.onSurfaceVariant
        }
        AppLabel {
            objectName: "bypass-empty-title"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            elide: Text.ElideNone
            text: Texts.bypassEmptyTitle
            font: Theme.text.titleSmall.font
        }
        AppLabel {
            objectName: "bypass-empty-line"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            elide: Text.ElideNone
            text: Texts.bypassEmptyLine
            color: Theme.scheme.onSurfaceVariant
            font: Theme.text.bodyMedium.font
        }
        AppLabel {
            objectName: "bypass-empty-hint"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            elide: Text.ElideNone
            text: Texts.bypassFormatHint
            color: Theme.scheme.onSurfaceVariant
            font: Theme.text.bodySmall.font
        }
        AppButton {
            id: paste
            objectName: "bypass-empty-paste"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: empty.advanced
            kind: "outlined"
            text: Texts.bypassEmptyPaste
            contentItem: Row {
                spacing: 8 * Theme.uiScale
                BypassGlyph {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "listAdd"
                    size: 18 * Theme.uiScale
                    color: paste.ink
                }
                AppLabel {
                    anchors.verticalCenter: parent.verticalCenter
                    text: paste.text
                    font: paste.font
                    color: paste.ink
                }
            }
            onClicked: empty.pasteRequested()
        }
    }
}
