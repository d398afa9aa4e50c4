import QtQuick
import Tarvel.Ui

// The line under the power button: centred, at most two lines, cut with an ellipsis. An invisible
// two-line text of the same style always holds the height, so the button does not move when the
// line changes or empties.
Item {
    id: root

    property string text
    /// Below 0: no limit beyond the column's width.
    property real maxWidth: -1

    objectName: "home-hero-sublabel"
    implicitHeight: reserve.implicitHeight
    implicitWidth: line.implicitWidth

    AppLabel {
        id: reserve
        width: parent.width
        opacity: 0
        text: "M\nM"
        font: Theme.text.bodyMedium.font
    }
    AppLabel {
        id: line
        objectName: "home-hero-sublabel-text"
        anchors.horizontalCenter: parent.horizontalCenter
        width: root.maxWidth >= 0 ? Math.min(root.maxWidth, root.width) : root.width
        horizontalAlignment: Text.AlignHCenter
        text: root.text
        font: Theme.text.bodyMedium.font
        color: Theme.scheme.onSurfaceVariant
        wrapMode: Text.Wrap
        maximumLineCount: 2
        elide: Text.ElideRight
    }
}
