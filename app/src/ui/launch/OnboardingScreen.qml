import QtQuick
import Tarvel.App
import Tarvel.I18n
import Tarvel.Ui

// The welcome page while no subscription is stored: the first subscription's address, pasted,
// typed or scanned. Storing it makes the root show the shell.
Rectangle {
    id: screen

    property OnboardingViewModel viewModel: LaunchContext.attached ? LaunchContext.onboarding(screen) : null
    readonly property real s: Theme.uiScale
    readonly property bool busy: viewModel !== null && viewModel.busy

    objectName: "welcome-screen"
    color: Theme.canvas

    Flickable {
        id: scroller
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, column.implicitHeight + 48)
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: column
            objectName: "wizard-subscription"
            width: Math.min(scroller.width, 440) - 48
            x: (scroller.width - width) / 2
            y: Math.max(24, (scroller.height - implicitHeight) / 2)

            // Takes the picker's room, so that the logo starts below it.
            Item {
                objectName: "welcome-language-picker-reserve"
                anchors.right: parent.right
                width: languagePicker.implicitWidth
                height: languagePicker.implicitHeight
            }
            BrandLogo {
                objectName: "welcome-logo"
                anchors.horizontalCenter: parent.horizontalCenter
                fitHeight: false
                width: Math.min(parent.width, 220 * screen.s)
                height: implicitHeight > 0 ? implicitHeight : 56 * screen.s
            }
            Item { width: 1; height: 12 }
            AppLabel {
                objectName: "welcome-heading"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                elide: Text.ElideNone
                text: Texts.welcomeHeading
                font: Theme.text.headlineSmall.font
                color: Theme.scheme.onSurface
            }
            Item { width: 1; height: 8 }
            AppLabel {
                objectName: "welcome-line"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                elide: Text.ElideNone
                text: Texts.welcomeLine
                font: Theme.text.bodyMedium.font
                color: Theme.scheme.onSurfaceVariant
            }
            Item { width: 1; height: 20 }
            AppTextField {
                id: field
                objectName: "wizard-sub-field"
                width: parent.width
                enabled: !screen.busy
                placeholderText: Texts.welcomeFieldHint
                text: screen.viewModel ? screen.viewModel.text : ""
                inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
                onTextEdited: if (screen.viewModel) screen.viewModel.text = text
                onAccepted: if (screen.viewModel) screen.viewModel.submit()
            }
            AppLabel {
                objectName: "wizard-sub-error"
                visible: text.length > 0
                width: parent.width
                topPadding: 6
                wrapMode: Text.Wrap
                elide: Text.ElideNone
                text: screen.viewModel ? screen.viewModel.errorText : ""
                font: Theme.text.bodySmall.font
                color: Theme.scheme.error
            }
            Item { width: 1; height: 12 }
            AppButton {
                id: continueButton
                objectName: "wizard-sub-continue"
                readonly property string mode: screen.viewModel ? screen.viewModel.continueMode : "paste"
                width: parent.width
                height: Math.max(implicitHeight, 52 * screen.s)
                enabled: screen.viewModel !== null && mode !== "busy"
                text: mode === "continue" ? Texts.welcomeContinue : mode === "paste" ? Texts.welcomePasteAndContinue : ""
                Accessible.name: mode === "busy" ? Texts.welcomeContinue : text
                // The clipboard in front of "Paste and continue".
                drawnGlyph: mode === "paste" ? pasteGlyph : null
                onClicked: screen.viewModel.submit()

                Component {
                    id: pasteGlyph
                    PasteGlyph { objectName: "wizard-sub-paste-glyph" }
                }
                SmallSpinner {
                    objectName: "wizard-sub-spinner"
                    visible: continueButton.mode === "busy"
                    running: visible
                    color: continueButton.ink
                    anchors.centerIn: parent
                }
            }
            Item { width: 1; height: 12 }
            AppButton {
                objectName: "wizard-sub-scan"
                visible: screen.viewModel !== null && screen.viewModel.scanShown
                kind: "outlined"
                width: parent.width
                height: Math.max(implicitHeight, 48 * screen.s)
                glyph: Icons.camera
                glyphSize: 18 * screen.s
                text: Texts.welcomeScanQr
                enabled: !screen.busy
                onClicked: screen.viewModel.scan()
            }
            Item { width: 1; height: 12; visible: screen.viewModel !== null && screen.viewModel.scanShown }
            AppLabel {
                objectName: "welcome-link-source"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                elide: Text.ElideNone
                text: Texts.welcomeLinkSource
                font: Theme.text.bodySmall.font
                color: Theme.scheme.onSurfaceVariant
            }
            AppButton {
                objectName: "wizard-get-link"
                visible: screen.viewModel !== null && screen.viewModel.getLinkShown
                anchors.horizontalCenter: parent.horizontalCenter
                kind: "text"
                text: Texts.welcomeGetLink
                enabled: !screen.busy
                onClicked: screen.viewModel.openSite()
            }
        }
    }

    LanguagePicker {
        id: languagePicker
        objectName: "welcome-language-picker"
        anchors.top: parent.top
        anchors.topMargin: 16
        anchors.right: parent.right
        anchors.rightMargin: 16
    }
}
