import QtQuick
import QtQuick.Templates as T
import Tarvel.Ui

// The application's button in one of its styles: "filled", "tonal", "text" or "outlined", in the
// theme's colours per state, stadium-shaped, with an optional leading glyph.
T.Button {
    id: control

    property string kind: "filled"
    property string glyph
    property real glyphSize: 18 * Theme.uiScale
    readonly property bool outlined: kind === "outlined"
    // The colours in force; a variant (DestructiveButton) may set its own.
    property color fill: !enabled ? (kind === "filled" || kind === "tonal" ? Colors.alpha(Theme.scheme.onSurface, 0.12)
                                     : kind === "outlined" ? Theme.buttons.outlinedDisabledBackground : "transparent")
                         : kind === "filled" ? Theme.buttons.filledBackground
                         : kind === "tonal" ? Theme.scheme.secondaryContainer
                         : kind === "outlined" ? Theme.buttons.outlinedBackground
                         : "transparent"
    property color ink: !enabled ? (kind === "text" ? Theme.buttons.textDisabledForeground
                                    : kind === "outlined" ? Theme.buttons.outlinedDisabledForeground
                                    : Colors.alpha(Theme.scheme.onSurface, 0.38))
                        : kind === "filled" ? Theme.buttons.filledForeground
                        : kind === "tonal" ? Theme.scheme.onSecondaryContainer
                        : kind === "outlined" ? Theme.buttons.outlinedForeground
                        : Theme.buttons.textForeground
    property color overlay: kind === "filled" ? Theme.buttons.filledForeground
                          : kind === "tonal" ? Theme.scheme.onSecondaryContainer
                          : Theme.scheme.primary

    hoverEnabled: true
    focusPolicy: Qt.TabFocus
    // Return and Enter press a focused button as Space does.
    Keys.onPressed: (event) => {
        if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter) && control.enabled) {
            event.accepted = true
            control.clicked()
        }
    }
    font: Theme.text.labelLarge.font
    leftPadding: (kind === "text" ? 12 : 18) * Theme.uiScale
    rightPadding: leftPadding
    topPadding: (kind === "text" ? 8 : 12) * Theme.uiScale
    bottomPadding: topPadding
    implicitWidth: Math.max(implicitBackgroundWidth, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(40 * Theme.uiScale, implicitContentHeight + topPadding + bottomPadding)

    HoverHandler { cursorShape: Qt.PointingHandCursor; enabled: control.enabled }

    background: Rectangle {
        implicitWidth: 64 * Theme.uiScale
        implicitHeight: 40 * Theme.uiScale
        radius: height / 2
        color: control.fill
        border.width: control.outlined ? 1 : 0
        border.color: control.enabled ? Theme.buttons.outlinedSide : Theme.buttons.outlinedDisabledSide

        Ripple {
            anchors.fill: parent
            radius: parent.radius
            color: control.overlay
            hovered: control.hovered && control.enabled
            pressed: control.pressed
        }
    }

    /// A drawn icon before the text in place of a glyph of the icon font; it is given the
    /// button's ink as `color`.
    property Component drawnGlyph: null

    // A button wider than its content holds the glyph and the text together in its middle.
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
                objectName: control.objectName.length > 0 ? control.objectName + "-label" : ""
                anchors.verticalCenter: parent.verticalCenter
                text: control.text
                font: control.font
                color: control.ink
            }
        }
    }
}
