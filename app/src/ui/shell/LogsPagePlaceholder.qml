import QtQuick
import Tarvel.App
import Tarvel.I18n
import Tarvel.Ui

// The logs page until its screen is built: its title and a way back.
Rectangle {
    id: page

    signal closeRequested()

    objectName: "logs-screen"
    color: Theme.canvas

    IconButton {
        objectName: "logs-back"
        x: 8
        y: 8
        glyph: Icons.close
        Accessible.name: Texts.captionClose
        onClicked: page.closeRequested()
    }
    Text {
        x: 56
        y: 16
        text: Texts.navLogs
        textFormat: Text.PlainText
        color: Theme.scheme.onSurface
        font.pixelSize: Theme.text.titleLarge.pixelSize
    }
}
