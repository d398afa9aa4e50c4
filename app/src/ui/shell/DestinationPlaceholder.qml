import QtQuick
import Tarvel.App
import Tarvel.Ui

// A destination whose screen is not built yet: its name on a scrolling page that reports its
// scroll offset to the shell, as the real screens do.
Rectangle {
    id: page

    property string title

    color: Theme.canvas

    Flickable {
        objectName: page.objectName + "-scroll"
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, 2000)
        boundsBehavior: Flickable.StopAtBounds
        onContentYChanged: ShellScroll.report(contentY)

        Text {
            x: 24
            y: 32
            text: page.title
            textFormat: Text.PlainText
            color: Theme.scheme.onSurface
            font.pixelSize: Theme.text.headlineSmall.pixelSize
        }
    }
}
