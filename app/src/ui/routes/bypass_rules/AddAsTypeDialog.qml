import QtQuick
import Tarvel.App
import Tarvel.I18n
import Tarvel.Ui

// Adds one bypass value as the kind the user picks instead of the detected one. Closes with the
// number added (`outcome`), or without one when cancelled.
AppDialog {
    id: dialog

    property BypassAddAsTypeViewModel viewModel: null
    readonly property bool saving: viewModel !== null && viewModel.saving

    objectName: "bypass-type-dialog"
    title: Texts.bypassTypeTitle
    // In a short window the dialog keeps 16 clear above and below, and its content scrolls.
    height: Math.min(implicitHeight, parent ? parent.height - 32 : implicitHeight)

    contentItem: Flickable {
        objectName: "bypass-type-scroll"
        contentWidth: width
        implicitWidth: Math.max(320 * Theme.uiScale, content.implicitWidth)
        implicitHeight: content.implicitHeight
        contentHeight: content.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: content
            width: parent.width
            spacing: 4 * Theme.uiScale

            AppLabel {
                text: Texts.bypassTypeLabel
                color: Theme.scheme.onSurfaceVariant
                font: Theme.text.labelSmall.font
            }
            AppButton {
                id: kind
                objectName: "bypass-type-kind"
                width: parent.width
                kind: "outlined"
                enabled: !dialog.saving
                text: dialog.viewModel ? dialog.viewModel.kindLabels[dialog.viewModel.kindIndex] : ""
                contentItem: Item {
                    implicitWidth: kindText.implicitWidth + 24
                    implicitHeight: kindText.implicitHeight
                    AppLabel {
                        id: kindText
                        anchors.left: parent.left
                        anchors.verticalCenter: parent.verticalCenter
                        text: kind.text
                        color: kind.ink
                        font: kind.font
                    }
                    Icon {
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        glyph: Icons.chevronDown
                        size: 16 * Theme.uiScale
                        color: kind.ink
                    }
                }
                onClicked: kinds.popup(kind, 0, kind.height)

                AppMenu {
                    id: kinds
                    objectName: "bypass-type-kinds"
                    Repeater {
                        model: dialog.viewModel ? dialog.viewModel.kindLabels : []
                        delegate: AppMenuItem {
                            required property string modelData
                            required property int index
                            objectName: "bypass-type-kind-" + modelData
                            text: modelData
                            onTriggered: dialog.viewModel.kindIndex = index
                        }
                    }
                }
            }
            Item { width: 1; height: 8 * Theme.uiScale }
            AppLabel {
                text: Texts.bypassValueLabel
                color: Theme.scheme.onSurfaceVariant
                font: Theme.text.labelSmall.font
            }
            AppTextField {
                objectName: "bypass-type-value"
                width: parent.width
                readOnly: dialog.saving
                text: dialog.viewModel ? dialog.viewModel.value : ""
                onTextEdited: dialog.viewModel.value = text
                onAccepted: dialog.viewModel.save()
                Accessible.name: Texts.bypassValueLabel
            }
            ExclusionFailureNotice {
                objectName: "bypass-type-failure"
                visible: dialog.viewModel !== null && dialog.viewModel.failureText.length > 0
                message: dialog.viewModel ? dialog.viewModel.failureText : ""
            }
        }
    }

    buttons: [
        AppButton {
            objectName: "bypass-type-cancel"
            kind: "text"
            text: Texts.bypassCancel
            onClicked: dialog.close()
        },
        AppButton {
            objectName: "bypass-type-add"
            text: Texts.bypassAdd
            enabled: !dialog.saving
            onClicked: dialog.viewModel.save()
        }
    ]
}
