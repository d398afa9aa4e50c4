import QtQuick
import Tarvel.Ui

// The hover wash and press response of a control, in the control's shape: a wash while hovered
// and a circle that spreads from the press point, both clipped to `radius`.
Item {
    id: ripple

    property bool hovered: false
    property bool pressed: false
    property point pressPoint: Qt.point(width / 2, height / 2)
    property color color: Theme.scheme.primary
    // The overlay's alpha while hovered (pressing doubles it).
    property real strength: 0.08
    property real radius: 0

    Rectangle {
        anchors.fill: parent
        radius: ripple.radius
        color: Colors.alpha(ripple.color, ripple.strength)
        opacity: ripple.pressed ? 1 : ripple.hovered ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 120 } }
    }

    Rectangle {
        id: spread
        readonly property real full: 2 * Math.sqrt(ripple.width * ripple.width + ripple.height * ripple.height)
        x: ripple.pressPoint.x - width / 2
        y: ripple.pressPoint.y - height / 2
        width: ripple.pressed ? full : 0
        height: width
        radius: width / 2
        color: Colors.alpha(ripple.color, ripple.strength)
        visible: width > 0 && ripple.width > 0
        // The spread stays inside the control's rounded shape only roughly (the software renderer
        // clips to rectangles), so it is kept faint.
        opacity: ripple.pressed ? 1 : 0
        Behavior on width { NumberAnimation { duration: 240; easing.type: Easing.OutCubic } }
    }

    clip: true
}
