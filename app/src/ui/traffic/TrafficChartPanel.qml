import QtQuick
import Tarvel.Ui
import Tarvel.App

// The framed traffic chart. While shown it keeps its model's one-second ticker running, so the
// time axis moves while connected even when no sample arrives.
Rectangle {
    id: panel

    required property TrafficChartModel chartModel
    property real chartHeight: 84 * Theme.uiScale
    readonly property real s: Theme.uiScale

    objectName: "traffic-chart-panel"
    implicitHeight: chartHeight
    height: chartHeight
    color: Theme.scheme.surface
    border.width: 1
    border.color: Theme.surfaces.hairlineStrong
    radius: 12

    // Each panel speaks for itself: the model ticks while any of its panels is shown.
    onVisibleChanged: if (chartModel) chartModel.setPanelShown(panel, visible)
    Component.onCompleted: if (chartModel) chartModel.setPanelShown(panel, visible)
    Component.onDestruction: if (chartModel) chartModel.setPanelShown(panel, false)

    TrafficChartPainter {
        objectName: "traffic-chart-painter"
        anchors.fill: parent
        anchors.leftMargin: 8 * panel.s
        anchors.topMargin: 8 * panel.s
        anchors.rightMargin: 12 * panel.s
        anchors.bottomMargin: 8 * panel.s

        series: panel.chartModel.series
        nowMicros: panel.chartModel.nowMicros
        windowMinutes: panel.chartModel.windowMinutes
        rateScale: panel.chartModel.scale
        downloadColor: TrafficColors.download
        uploadColor: TrafficColors.upload
        gridColor: {
            const c = Theme.surfaces.hairline
            return Qt.rgba(c.r, c.g, c.b, c.a * 0.65)
        }
        labelColor: Theme.scheme.onSurfaceVariant !== undefined ? Theme.scheme.onSurfaceVariant : Theme.scheme.onSurface
        labelFont: Theme.text.labelSmall.font
        language: panel.chartModel.language
        textScale: Theme.uiScale
        uiScale: Theme.uiScale
    }
}
