import QtQuick
import Tarvel.Ui

// The one-line title of a pushed screen's bar: shrunk (to 0.75 at the least) to fit its width,
// then cut with an ellipsis.
Item {
    id: bar

    property string title
    property color color: Theme.scheme.onSurface
    readonly property var style: Theme.text.titleLarge
    readonly property real needed: TextMeasure.width(title, style.font)
    readonly property real fitScale: LayoutFit.fittedTitleScale(width, 0.75, needed)

    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight

    AppLabel {
        id: label
        objectName: "fitted-title"
        width: bar.width
        anchors.verticalCenter: parent.verticalCenter
        text: bar.title
        maximumLineCount: 1
        color: bar.color
        font.family: bar.style.font.family
        font.weight: bar.style.weight
        font.letterSpacing: bar.style.letterSpacing
        font.pixelSize: Math.max(1, Math.round((bar.style.pixelSize > 0 ? bar.style.pixelSize : 22) * bar.fitScale))
    }
}
