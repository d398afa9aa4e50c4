import QtQuick
import Tarvel.Ui

// The large round connect button: a raised disc tinted by the state, an inner ring and the icon
// driven by the level, and the action label while hovered (idle or connected only). It only
// reports taps. The band below the disc is always reserved, so the layout never jumps.
Item {
    id: button

    // The state, chosen by the home screen (Item has a `state` of its own).
    property int heroState: Hero.Idle
    property string icon: Icons.power
    property string actionLabel
    property real size: 200
    property int actionLabelPlacement: Hero.Below
    signal tapped()

    readonly property bool hovering: mouse.containsMouse
    readonly property color accent: heroState === Hero.Connecting ? Theme.conn.connecting
                                  : heroState === Hero.Connected ? Theme.brand.power
                                  : heroState === Hero.Error ? Theme.conn.error
                                  : Theme.scheme.primary
    readonly property real level: disc.level
    readonly property var labelStyle: Theme.text.titleSmall
    readonly property real bandHeight: (labelStyle.pixelSize > 0 ? labelStyle.pixelSize : 14) * 1.15 + 4
    readonly property bool labelShown: hovering && (heroState === Hero.Idle || heroState === Hero.Connected)

    implicitWidth: size
    implicitHeight: size + bandHeight
    // Tab reaches the button and Space or Enter presses it, as a tap does.
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: actionLabel
    Accessible.focusable: true
    Accessible.focused: activeFocus
    Accessible.onPressAction: button.tapped()
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            event.accepted = true
            button.tapped()
        }
    }

    Item {
        id: square
        objectName: "hero-square"
        width: button.size
        height: button.size

        HeroPowerDisc {
            id: disc
            objectName: "hero-disc"
            anchors.fill: parent
            heroState: button.heroState
            accent: button.accent
            background: Theme.canvas
            card: Theme.surfaces.card
            raised: Theme.surfaces.raised
            dark: Theme.dark
            hovering: button.hovering
        }

        // The hover wash and the press response, clipped to the square's circle.
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: Colors.alpha(button.accent, 0.05)
            visible: button.hovering
        }
        // A press spreads from where it landed until it covers the circle, and fades on release.
        CircleRipple {
            id: ripple
            objectName: "hero-ripple"
            anchors.fill: parent
            color: Colors.alpha(button.accent, 0.14)
            opacity: mouse.pressed ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 150 } }

            function spreadFrom(point) {
                center = point
                spread.to = fullRadius
                spread.restart()
            }
            NumberAnimation {
                id: spread
                target: ripple
                property: "radius"
                from: 0
                duration: 240
                easing.type: Easing.OutCubic
            }
        }

        Icon {
            objectName: "hero-icon"
            anchors.centerIn: parent
            glyph: button.icon
            size: 0.34 * button.size
            color: button.heroState === Hero.Connected
                   ? button.accent
                   : Colors.mix(Colors.alpha(Theme.scheme.onSurfaceVariant, 0.82), button.accent, disc.level)
        }

        Rectangle {
            objectName: "hero-focus"
            anchors.fill: parent
            anchors.margins: -4
            radius: width / 2
            color: "transparent"
            border.width: 2
            border.color: Theme.scheme.primary
            visible: button.activeFocus
        }

        MouseArea {
            id: mouse
            objectName: "hero-hit"
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onPressed: (press) => ripple.spreadFrom(Qt.point(press.x, press.y))
            onClicked: button.tapped()
        }
    }

    AppLabel {
        id: label
        objectName: "hero-label"
        x: 0
        width: button.size
        height: button.bandHeight
        y: button.actionLabelPlacement === Hero.Above ? -button.bandHeight : button.size
        verticalAlignment: button.actionLabelPlacement === Hero.Above ? Text.AlignBottom : Text.AlignTop
        horizontalAlignment: Text.AlignHCenter
        visible: button.labelShown
        text: button.actionLabel
        maximumLineCount: 1
        font.family: button.labelStyle.font.family
        font.pixelSize: button.labelStyle.font.pixelSize
        font.weight: 600
        font.letterSpacing: 0.3 * Theme.uiScale
        lineHeight: 1.15
        color: button.heroState === Hero.Connected ? Theme.scheme.primary : button.accent
        Behavior on color { ColorAnimation { duration: 180 } }
    }
}
