import QtQuick
import Tarvel.App
import Tarvel.I18n
import Tarvel.Ui

// "Check servers" of a selector card, with the age of the last measurement. Made each time its
// card expands; an arrival card whose measurement is missing or stale measures once, silently,
// after the first frame.
Item {
    id: control

    property bool active: true
    property string group
    property string buttonKey
    property string measuredAgo
    // A ServersViewModel.
    property var viewModel: null
    property bool busy: false
    readonly property bool wraps: ago.visible && ago.implicitWidth + 8 + button.implicitWidth > width

    implicitHeight: visible ? (wraps ? ago.implicitHeight + button.implicitHeight : Math.max(ago.implicitHeight, button.implicitHeight)) + 8 * Theme.uiScale : 0
    height: implicitHeight

    function run(silent) {
        if (control.busy || !control.viewModel)
            return
        control.busy = true
        control.viewModel.measure(control, control.group, silent)
    }

    Component.onCompleted: {
        if (control.active && control.viewModel && control.viewModel.measuresOnArrival(control.group))
            Frames.afterFrame(control, () => control.run(true))
    }

    Connections {
        target: control.viewModel
        function onMeasureFinished(finished) {
            if (finished === control)
                control.busy = false
        }
    }

    AppLabel {
        id: ago
        objectName: control.buttonKey + "-ago"
        x: 16 * Theme.uiScale
        y: control.wraps ? 4 * Theme.uiScale : (control.height - height) / 2
        width: Math.min(implicitWidth, control.width - 32 * Theme.uiScale)
        visible: control.measuredAgo.length > 0
        text: control.measuredAgo
        font: Theme.text.bodySmall.font
        color: Theme.scheme.onSurfaceVariant
    }
    AppButton {
        id: button
        objectName: control.buttonKey
        anchors.right: parent.right
        anchors.rightMargin: 8 * Theme.uiScale
        y: control.wraps ? ago.y + ago.height : (control.height - height) / 2
        kind: "text"
        enabled: !control.busy
        glyph: control.busy ? "" : Icons.speedometer
        glyphSize: 16 * Theme.uiScale
        text: Texts.serversCheck
        onClicked: control.run(false)

        ServersSpinner {
            objectName: control.buttonKey + "-busy"
            visible: control.busy
            anchors.left: parent.left
            anchors.leftMargin: 12 * Theme.uiScale
            anchors.verticalCenter: parent.verticalCenter
            size: 14 * Theme.uiScale
            color: Theme.scheme.onSurfaceVariant
        }
    }
}
