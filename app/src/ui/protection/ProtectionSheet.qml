import QtQuick
import Tarvel.I18n
import Tarvel.Ui

// The protection choice: full protection through the helper service, or the system proxy for now.
Item {
    id: sheet

    property QtObject model

    objectName: "protection-sheet"
    implicitWidth: 420 * Theme.uiScale
    implicitHeight: column.implicitHeight + 48 * Theme.uiScale

    Component.onCompleted: if (model) model.view = sheet
    onModelChanged: if (model) model.view = sheet

    Column {
        id: column
        x: 24 * Theme.uiScale
        y: 24 * Theme.uiScale
        width: parent.width - 48 * Theme.uiScale
        spacing: 12 * Theme.uiScale

        Item {
            width: parent.width
            implicitHeight: Math.max(title.implicitHeight, help.implicitHeight)
            AppLabel {
                id: title
                objectName: "protection-title"
                anchors.left: parent.left
                anchors.right: help.left
                anchors.verticalCenter: parent.verticalCenter
                text: Texts.protectionSheetTitle
                font: Theme.text.headlineSmall.font
                wrapMode: Text.Wrap
                elide: Text.ElideNone
            }
            IconButton {
                id: help
                objectName: "protection-help"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                implicitWidth: 32 * Theme.uiScale
                implicitHeight: 32 * Theme.uiScale
                glyph: Icons.help
                glyphSize: 18 * Theme.uiScale
                Accessible.name: Texts.protectionSheetWhy
                onClicked: if (sheet.model) sheet.model.toggleHelp()
                AppToolTip {
                    visible: help.hovered
                    text: Texts.protectionSheetWhy
                }
            }
        }

        AppLabel {
            objectName: "protection-lead"
            width: parent.width
            text: Texts.protectionSheetLead
            font: Theme.text.bodySmall.font
            color: Theme.scheme.onSurfaceVariant
            wrapMode: Text.Wrap
            elide: Text.ElideNone
        }

        Rectangle {
            objectName: "protection-help-card"
            visible: sheet.model ? sheet.model.helpOpen : false
            width: parent.width
            implicitHeight: helpColumn.implicitHeight + 24 * Theme.uiScale
            radius: 12 * Theme.uiScale
            color: Theme.scheme.surfaceContainer
            border.width: 1
            border.color: Theme.scheme.outlineVariant

            Column {
                id: helpColumn
                x: 12 * Theme.uiScale
                y: 12 * Theme.uiScale
                width: parent.width - 24 * Theme.uiScale
                spacing: 6 * Theme.uiScale
                AppLabel {
                    width: parent.width
                    text: Texts.protectionSheetWhy
                    font: Theme.text.titleSmall.font
                    wrapMode: Text.Wrap
                    elide: Text.ElideNone
                }
                AppLabel {
                    objectName: "protection-help-text"
                    width: parent.width
                    text: Texts.protectionSheetHelp
                    color: Theme.scheme.onSurfaceVariant
                    wrapMode: Text.Wrap
                    elide: Text.ElideNone
                }
            }
        }

        AppLabel {
            objectName: "protection-fallback"
            visible: sheet.model ? sheet.model.failed : false
            width: parent.width
            text: Texts.protectionSheetFallback
            wrapMode: Text.Wrap
            elide: Text.ElideNone
        }

        AppButton {
            id: enable
            objectName: "protection-enable-full"
            readonly property bool busy: sheet.model ? sheet.model.busy : false
            width: parent.width
            kind: "filled"
            enabled: !busy
            leftPadding: (busy ? 42 : 18) * Theme.uiScale
            text: busy ? Texts.protectionSheetBusy
                       : (sheet.model && sheet.model.failed ? Texts.protectionSheetRetry : Texts.protectionSheetEnableFull)
            onClicked: if (sheet.model) sheet.model.enableFull()

            // The small progress circle while the install runs.
            Item {
                objectName: "protection-busy"
                visible: enable.busy
                width: 16 * Theme.uiScale
                height: width
                x: 18 * Theme.uiScale
                anchors.verticalCenter: parent.verticalCenter
                Rectangle {
                    anchors.fill: parent
                    radius: width / 2
                    color: "transparent"
                    border.width: 2 * Theme.uiScale
                    border.color: Colors.alpha(Theme.scheme.onSurface, 0.38)
                }
                Rectangle {
                    width: 4 * Theme.uiScale
                    height: width
                    radius: width / 2
                    x: parent.width / 2 - width / 2
                    y: 0
                    color: Theme.scheme.onSurface
                }
                RotationAnimation on rotation {
                    running: enable.busy
                    from: 0
                    to: 360
                    duration: 900
                    loops: Animation.Infinite
                }
            }
        }

        AppButton {
            objectName: "protection-just-browser"
            anchors.horizontalCenter: parent.horizontalCenter
            kind: "text"
            enabled: !enable.busy
            text: Texts.protectionSheetJustBrowser
            onClicked: if (sheet.model) sheet.model.justBrowser()
        }
    }
}
