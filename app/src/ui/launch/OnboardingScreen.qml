import QtQuick
import Tarvel.App
import Tarvel.I18n
import Tarvel.Ui

// The welcome page while no subscription is stored. It stands in for the full welcome screen
// (address field, continue, language picker) until that is built.
Rectangle {
    objectName: "wizard-subscription"
    color: Theme.canvas

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 440)
        spacing: 8

        Text {
            objectName: "welcome-heading"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: Texts.welcomeHeading
            textFormat: Text.PlainText
            color: Theme.scheme.onSurface
            font.pixelSize: Theme.text.headlineSmall.pixelSize
            font.weight: Theme.text.headlineSmall.weight
        }
        Text {
            objectName: "welcome-line"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: Texts.welcomeLine
            textFormat: Text.PlainText
            color: Theme.scheme.onSurfaceVariant
            font.pixelSize: Theme.text.bodyMedium.pixelSize
        }
    }
}
