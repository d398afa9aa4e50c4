import QtQuick
import Tarvel.Ui

// A small pill after a name: "muted", "warning" or "fastest".
Rectangle {
    id: badge

    property string text
    property string badgeStyle: "muted"
    readonly property color fastestColor: Theme.brand.power !== undefined ? Theme.brand.power : Theme.scheme.primary

    implicitWidth: label.implicitWidth + 16
    implicitHeight: label.implicitHeight + 4
    width: implicitWidth
    height: implicitHeight
    radius: 8
    color: badgeStyle === "warning" ? Theme.toneFill(Theme.conn.warning, Theme.scheme.surface)
         : badgeStyle === "fastest" ? Colors.alpha(fastestColor, 0.14)
         : Colors.alpha(Theme.scheme.onSurfaceVariant, 0.12)

    AppLabel {
        id: label
        objectName: badge.objectName.length > 0 ? badge.objectName + "-text" : ""
        anchors.centerIn: parent
        text: badge.text
        font: Theme.text.labelSmall.font
        color: badge.badgeStyle === "warning" ? Theme.toneInk(Theme.conn.warning)
             : badge.badgeStyle === "fastest" ? badge.fastestColor
             : Theme.scheme.onSurfaceVariant
    }
}
