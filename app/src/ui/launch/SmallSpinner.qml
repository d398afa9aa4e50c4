import QtQuick

// An 18-pixel progress spinner for a busy button: a ring of dots turning.
Item {
    id: spinner

    property color color: "black"
    property bool running: true

    implicitWidth: 18
    implicitHeight: 18
    width: implicitWidth
    height: implicitHeight

    Repeater {
        model: 8
        Rectangle {
            required property int index
            x: spinner.width / 2 - width / 2 + Math.cos(index * Math.PI / 4) * spinner.width * 0.38
            y: spinner.height / 2 - height / 2 + Math.sin(index * Math.PI / 4) * spinner.height * 0.38
            width: 3
            height: 3
            radius: 1.5
            color: spinner.color
            opacity: 0.2 + 0.8 * index / 7
        }
    }

    RotationAnimator on rotation {
        from: 0
        to: 360
        duration: 1000
        loops: Animation.Infinite
        running: spinner.running && spinner.visible
    }
}
