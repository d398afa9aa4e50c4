import QtQuick
import Tarvel.App
import Tarvel.Ui

// The page while the stored subscription list loads: a centred spinner.
Rectangle {
    color: Theme.canvas

    Item {
        id: spinner
        objectName: "root-loading-spinner"
        anchors.centerIn: parent
        width: 36 * Theme.uiScale
        height: width

        Repeater {
            model: 8
            Rectangle {
                required property int index
                x: spinner.width / 2 - width / 2 + Math.cos(index * Math.PI / 4) * spinner.width * 0.38
                y: spinner.height / 2 - height / 2 + Math.sin(index * Math.PI / 4) * spinner.height * 0.38
                width: spinner.width * 0.16
                height: width
                radius: width / 2
                color: Theme.scheme.primary
                opacity: 0.2 + 0.8 * index / 7
            }
        }

        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 1000
            loops: Animation.Infinite
        }
    }
}
