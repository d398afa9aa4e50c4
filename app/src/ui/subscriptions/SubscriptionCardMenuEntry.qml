import QtQuick
import QtQuick.Templates as T
import Tarvel.Ui

// One entry of a subscription card's menu: an icon, a gap and the label, 48 high; a removal in
// the error colour.
T.MenuItem {
    id: entry

    property string glyph
    property bool danger: false
    readonly property color ink: danger ? Theme.scheme.error : Theme.scheme.onSurface

    implicitWidth: Math.max(implicitBackgroundWidth, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: 48 * Theme.uiScale
    leftPadding: 16 * Theme.uiScale
    rightPadding: 16 * Theme.uiScale
    hoverEnabled: true

    contentItem: Row {
        spacing: 12 * Theme.uiScale
        Icon {
            anchors.verticalCenter: parent.verticalCenter
            glyph: entry.glyph
            size: 18 * Theme.uiScale
            color: entry.danger ? Theme.scheme.error : Theme.scheme.onSurfaceVariant
        }
        AppLabel {
            anchors.verticalCenter: parent.verticalCenter
            text: entry.text
            font: Theme.text.bodyMedium.font
            color: entry.ink
        }
    }
    background: Ripple {
        hovered: entry.hovered || entry.highlighted
        pressed: entry.pressed
        color: entry.ink
    }
}
