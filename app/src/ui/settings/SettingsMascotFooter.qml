import QtQuick
import Tarvel.App
import Tarvel.Ui

// The screen's last item: the brand's mascot (happy while connected) where the brand has its
// easter egg, then the Morse wordmark or, without it, the logo at 65 %.
Item {
    id: footer

    property var viewModel: null
    readonly property real s: Theme.uiScale
    readonly property real footerWidth: 120 * s

    objectName: "settings-footer"
    implicitHeight: column.height + 32 + 16

    Column {
        id: column
        y: 32
        anchors.horizontalCenter: parent.horizontalCenter
        width: footer.footerWidth
        spacing: 12 * footer.s

        BrandMascot {
            objectName: "settings-mascot"
            visible: footer.viewModel !== null && footer.viewModel.mascotShown
            width: footer.footerWidth
            height: width
            opacity: 0.95
            asset: footer.viewModel ? footer.viewModel.mascotAsset : "assets/brand/logo-mark.svg"
        }
        BrandMorseWordmark {
            visible: footer.viewModel !== null && footer.viewModel.morseShown
            anchors.horizontalCenter: parent.horizontalCenter
        }
        BrandLogo {
            objectName: "settings-logo"
            visible: footer.viewModel !== null && !footer.viewModel.morseShown
            width: footer.footerWidth
            fitHeight: false
            opacity: 0.65
        }
    }
}
