import QtQuick
import Tarvel.Ui
import Tarvel.App

// The home screen's traffic area: the chart toggle, and while connected with the chart asked for
// the chart with its controls beside it (600 wide and more) or above it, the statistics below
// on narrow layouts when asked.
Item {
    id: section

    required property TrafficSectionModel sectionModel
    property real chartHeight: 84 * Theme.uiScale
    property bool statsBelow: false
    readonly property real s: Theme.uiScale

    implicitHeight: body.item ? body.item.implicitHeight : 0

    component Toggle: TrafficChartToggle {
        checked: section.sectionModel.chartVisible
        text: section.sectionModel.toggleText
        onToggled: section.sectionModel.toggleChart()
    }

    Loader {
        id: body
        width: section.width
        anchors.bottom: parent.bottom
        sourceComponent: !section.sectionModel.chartVisible ? toggleOnly : section.width >= 600 ? wide : narrow
    }

    Component {
        id: toggleOnly

        Item {
            objectName: "home-traffic-toggle-only"
            implicitHeight: toggleAlone.implicitHeight
            Toggle {
                id: toggleAlone
                anchors.left: parent.left
                anchors.bottom: parent.bottom
                width: Math.min(implicitWidth, parent.width)
                height: implicitHeight
            }
        }
    }

    Component {
        id: wide

        Row {
            objectName: "home-traffic-row"
            spacing: 12

            Column {
                id: side
                anchors.bottom: parent.bottom
                spacing: 12 * section.s

                TrafficChartControls {
                    chartModel: section.sectionModel.chart
                    inline: false
                }
                Toggle {
                    width: implicitWidth
                    height: implicitHeight
                }
            }
            TrafficChartPanel {
                id: widePanel
                anchors.bottom: parent.bottom
                width: Math.max(0, section.width - side.width - 12)
                chartModel: section.sectionModel.chart
                chartHeight: section.chartHeight
            }
        }
    }

    Component {
        id: narrow

        Column {
            objectName: "home-traffic-column"
            spacing: 12 * section.s

            TrafficChartControls {
                width: section.width
                chartModel: section.sectionModel.chart
                inline: true
            }
            TrafficChartPanel {
                width: section.width
                chartModel: section.sectionModel.chart
                chartHeight: section.chartHeight
            }
            Toggle {
                width: Math.min(implicitWidth, section.width)
                height: implicitHeight
            }
            HomeSessionStats {
                objectName: "home-session-stats-below"
                visible: section.statsBelow
                height: visible ? implicitHeight : 0
                statsModel: section.sectionModel.stats
                offeredWidth: section.width
            }
        }
    }
}
