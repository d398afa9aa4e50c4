import QtQuick
import QtQuick.Templates as T
import Tarvel.Ui

// A text button with a leading glyph for the routes pages, outlined or plain.
T.Button {
    id: control

    property string glyph
    /// A drawn icon in place of a glyph of the icon font; it is given the button's ink as `color`.
    property Component drawnGlyph: null
    property real glyphSize: 18 * Theme.uiScale
    property bool outlined: false
    readonly property color ink: enabled ? Theme.scheme.primary : Colors.alpha(Theme.scheme.onSurface, 0.38)

    implicitWidth: content.implicitWidth + 24 * Theme.uiScale
    implicitHeight: Math.max(36 * Theme.uiScale, content.implicitHeight + 12 * Theme.uiScale)
    hoverEnabled: true
    focusPolicy: Qt.TabFocus

    HoverHandler { cursorShape: Qt.PointingHandCursor; enabled: control.enabled }

    background: Rectangle {
        radius: height / 2
        color: "transparent"
        border.width: control.outlined ? 1 : 0
        border.color: control.enabled ? Theme.scheme.outline : Colors.alpha(Theme.scheme.onSurface, 0.12)
        Ripple {
            anchors.fill: parent
            radius: parent.radius
            hovered: control.hovered
            pressed: control.pressed
            color: Theme.scheme.primary
        }
    }
    contentItem: Item {
        implicitWidth: content.implicitWidth
        implicitHeight: content.implicitHeight
        Row {
            id: content
            anchors.centerIn: parent
            spacing: 8 * Theme.uiScale
            Loader {
                active: control.drawnGlyph !== null
                visible: active
                anchors.verticalCenter: parent.verticalCenter
                sourceComponent: control.drawnGlyph
                onLoaded: item.color = Qt.binding(() => control.ink)
            }
            Icon {
                visible: control.glyph.length > 0
                anchors.verticalCenter: parent.verticalCenter
                glyph: control.glyph
                size: control.glyphSize
                color: control.ink
            }
            AppLabel {
                anchors.verticalCenter: parent.verticalCenter
                text: control.text
                color: control.ink
                font: Theme.text.labelLarge.font
            }
        }
    }
}
