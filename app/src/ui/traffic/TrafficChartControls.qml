import QtQuick
import QtQuick.Templates as T
import Tarvel.Ui
import Tarvel.App

// The chart's window menu and its legend (upload, then download): one wrapping row inline, a
// start-aligned column beside the chart otherwise.
Item {
    id: controls

    required property TrafficChartModel chartModel
    property bool inline: true
    readonly property real s: Theme.uiScale

    objectName: "traffic-chart-controls"
    implicitWidth: form.implicitWidth
    implicitHeight: form.implicitHeight

    component WindowButton: Rectangle {
        id: button

        objectName: "traffic-chart-window-button"
        implicitWidth: content.implicitWidth + 24 * controls.s
        implicitHeight: Math.max(48, content.implicitHeight + 16 * controls.s)
        width: implicitWidth
        height: implicitHeight
        radius: 8
        color: Theme.surfaces.track

        Accessible.role: Accessible.ButtonMenu
        Accessible.name: label.text

        Row {
            id: content
            anchors.centerIn: parent
            spacing: 4

            Text {
                id: label
                objectName: "traffic-chart-window-label"
                anchors.verticalCenter: parent.verticalCenter
                text: controls.chartModel.windowLabel
                textFormat: Text.PlainText
                font: Theme.text.labelMedium.font
                color: Theme.scheme.onSurface
            }
            Icon {
                anchors.verticalCenter: parent.verticalCenter
                glyph: Icons.chevronDown
                size: 16
                color: Theme.scheme.onSurface
            }
        }

        MouseArea {
            anchors.fill: parent
            onClicked: menu.opened ? menu.close() : menu.open()
        }

        AppMenu {
            id: menu
            objectName: "traffic-chart-window-menu"
            y: button.height
            // A press on the button itself is its own toggle, not a press outside.
            closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutsideParent

            Instantiator {
                model: controls.chartModel.windowOptions
                delegate: AppMenuItem {
                    required property var modelData
                    objectName: "traffic-chart-window-option-" + modelData.minutes
                    text: modelData.label
                    onTriggered: controls.chartModel.chooseWindow(modelData.minutes)
                }
                onObjectAdded: (index, object) => menu.insertItem(index, object)
                onObjectRemoved: (index, object) => menu.removeItem(object)
            }
        }
    }

    Loader {
        id: form
        width: controls.width
        sourceComponent: controls.inline ? inlineForm : stackedForm
    }

    Component {
        id: inlineForm

        WrapRow {
            objectName: "traffic-chart-controls-row"
            width: controls.width
            spacing: 12 * controls.s
            runSpacing: 8 * controls.s
            centred: true

            WindowButton {}
            TrafficLegendDot {
                objectName: "traffic-chart-legend-upload"
                dotColor: TrafficColors.upload
                label: controls.chartModel.uploadLabel
            }
            TrafficLegendDot {
                objectName: "traffic-chart-legend-download"
                dotColor: TrafficColors.download
                label: controls.chartModel.downloadLabel
            }
        }
    }

    Component {
        id: stackedForm

        Column {
            WindowButton {}
            Item { width: 1; height: 8 * controls.s }
            TrafficLegendDot {
                objectName: "traffic-chart-legend-upload"
                dotColor: TrafficColors.upload
                label: controls.chartModel.uploadLabel
            }
            Item { width: 1; height: 4 * controls.s }
            TrafficLegendDot {
                objectName: "traffic-chart-legend-download"
                dotColor: TrafficColors.download
                label: controls.chartModel.downloadLabel
            }
        }
    }
}
