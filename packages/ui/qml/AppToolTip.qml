import QtQuick
import QtQuick.Templates as T
import Tarvel.Ui

// A hover hint: plain text on the inverse surface, shown after the pointer rests.
T.ToolTip {
    id: tip

    delay: 400
    padding: 8 * Theme.uiScale
    leftPadding: 8 * Theme.uiScale
    rightPadding: 8 * Theme.uiScale
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    x: parent ? (parent.width - width) / 2 : 0
    y: -height - 4

    contentItem: AppLabel {
        text: tip.text
        font: Theme.text.bodySmall.font
        color: Theme.scheme.onInverseSurface
        wrapMode: Text.Wrap
        elide: Text.ElideNone
    }
    background: Rectangle {
        radius: 4 * Theme.uiScale
        color: Theme.scheme.inverseSurface
    }
}
