import QtQuick
import Tarvel.App
import Tarvel.Ui

// "v" and the application version, small and faint; nothing while the version loads or when it
// could not be read. Qt 6.4 sets no font features, so tabular figures come from the bundled text
// font, whose digits share one width.
Text {
    required property AppVersionModel versionModel

    objectName: "app-version-corner-label"
    visible: versionModel.display.length > 0
    text: versionModel.display
    textFormat: Text.PlainText
    font.pixelSize: 8 * Theme.uiScale
    font.weight: Font.Normal
    lineHeight: 1.0
    color: Qt.rgba(Theme.scheme.onSurface.r, Theme.scheme.onSurface.g, Theme.scheme.onSurface.b, 0.22)
}
