import QtQuick
import Tarvel.Ui

// A progress ring: a thin circle with a turning gap.
Item {
    id: ring

    property real size: 16 * Theme.uiScale
    property real stroke: 2 * Theme.uiScale
    property color color: Theme.scheme.primary

    implicitWidth: size
    implicitHeight: size

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: "transparent"
        border.width: ring.stroke
        border.color: ring.color
    }
    Item {
        anchors.fill: parent
        Rectangle {
            width: ring.size / 2
            height: ring.size / 2
            color: Theme.canvas
            opacity: 0.85
        }
        RotationAnimator on rotation {
            running: ring.visible
            from: 0
            to: 360
            duration: 900
            loops: Animation.Infinite
        }
    }
}
