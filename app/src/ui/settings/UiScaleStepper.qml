import QtQuick
import Tarvel.App
import Tarvel.Ui

// The interface scale: while a manual scale is set, a chip that returns to the automatic one;
// then minus, the scale's percentage and plus in one outlined box. The steps go in 0.05 within
// 0.7 to 1.6 and are never disabled. It keeps no state: every press goes to `changeCallback`
// (with the new manual scale, or null for automatic) and the new value comes back.
Row {
    id: stepper

    // The manual scale, or null while automatic.
    property var manual: null
    property real inUse: 1
    property string autoLabel
    /// What assistive tools read for the minus and plus buttons.
    property string downLabel
    property string upLabel
    property var changeCallback: null
    readonly property real s: Theme.uiScale

    function change(value) {
        if (typeof changeCallback === "function")
            changeCallback(value)
    }

    spacing: 12 * s

    UiScaleStep {
        id: step
        manual: stepper.manual
        inUse: stepper.inUse
        autoLabel: stepper.autoLabel
    }

    PillSelectShell {
        objectName: "settings-scale-auto"
        visible: !step.automatic
        anchors.verticalCenter: parent.verticalCenter
        accessibleName: stepper.autoLabel
        onTapped: stepper.change(null)

        AppLabel {
            text: stepper.autoLabel
            font: SettingsControlMetrics.labelFont
            color: Theme.scheme.onSurface
        }
    }

    Rectangle {
        objectName: "settings-scale-box"
        anchors.verticalCenter: parent.verticalCenter
        width: line.implicitWidth + 8 * stepper.s
        height: line.implicitHeight + 4 * stepper.s
        radius: 12
        color: "transparent"
        border.width: 1
        border.color: Theme.divider

        Row {
            id: line
            anchors.centerIn: parent

            UiScaleStepButton {
                objectName: "settings-scale-dec"
                anchors.verticalCenter: parent.verticalCenter
                sign: "\u2212"
                accessibleName: stepper.downLabel
                onClicked: stepper.change(step.stepped(-1))
            }
            AppLabel {
                objectName: "settings-scale-label"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.max(64 * stepper.s, implicitWidth)
                horizontalAlignment: Text.AlignHCenter
                text: step.label
                font.family: Theme.text.titleSmall.font.family
                font.pixelSize: Theme.text.titleSmall.font.pixelSize
                font.weight: 600
                color: step.automatic ? Theme.scheme.onSurfaceVariant : Theme.scheme.onSurface
            }
            UiScaleStepButton {
                objectName: "settings-scale-inc"
                anchors.verticalCenter: parent.verticalCenter
                sign: "+"
                accessibleName: stepper.upLabel
                onClicked: stepper.change(step.stepped(1))
            }
        }
    }
}
