import QtQuick
import QtQuick.Templates as T
import Tarvel.Ui

// A round button holding one glyph.
T.AbstractButton {
    id: control

    property string glyph
    property real glyphSize: 20 * Theme.uiScale
    property color iconColor: Theme.scheme.onSurfaceVariant

    implicitWidth: 40 * Theme.uiScale
    implicitHeight: 40 * Theme.uiScale
    hoverEnabled: true
    focusPolicy: Qt.TabFocus

    HoverHandler { cursorShape: Qt.PointingHandCursor; enabled: control.enabled }

    background: Ripple {
        radius: width / 2
        hovered: control.hovered
        pressed: control.pressed
        color: control.iconColor
    }
    contentItem: Icon {
        glyph: control.glyph
        size: control.glyphSize
        color: control.enabled ? control.iconColor : Colors.alpha(Theme.scheme.onSurface, 0.38)
    }
}
