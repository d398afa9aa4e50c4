import QtQuick
import QtQuick.Window
import Tarvel.Ui
import Tarvel.App

// The session's four statistics, one accessible block. From a 600-wide window on: one column
// starting with download; narrower: received and sent first, in two columns where there is room.
Item {
    id: stats

    required property SessionStatsModel statsModel
    /// The width of the window, which chooses the layout.
    property real windowWidth: Window.width
    /// The width on offer for the grid layout's two columns.
    property real offeredWidth: parent ? parent.width : 0
    readonly property real s: Theme.uiScale
    readonly property real columnWidth: statsModel.columnWidth
    readonly property bool grid: windowWidth < 600
    readonly property bool twoColumns: grid && statsModel.fitsTwoColumns(offeredWidth)

    implicitWidth: cells.implicitWidth
    implicitHeight: cells.implicitHeight
    Accessible.role: Accessible.Grouping
    Accessible.name: statsModel.sessionLabel

    Binding {
        target: stats.statsModel
        property: "uiScale"
        value: Theme.uiScale
    }

    Grid {
        id: cells
        objectName: "home-session-stats"
        flow: Grid.TopToBottom
        rows: stats.twoColumns ? 2 : 4
        rowSpacing: 16 * stats.s
        columnSpacing: 16 * stats.s

        Repeater {
            model: stats.grid ? ["received", "sent", "download", "upload"] : ["download", "upload", "received", "sent"]
            delegate: StatCube {
                required property string modelData
                objectName: "home-stat-" + modelData
                width: stats.columnWidth
                labelFont: stats.statsModel.labelFont
                valueFont: stats.statsModel.valueFont
                glyph: ({ "download": Icons.arrowDownCircle, "upload": Icons.arrowUpCircle, "received": Icons.download, "sent": Icons.upload })[modelData]
                label: ({ "download": stats.statsModel.downloadLabel, "upload": stats.statsModel.uploadLabel,
                          "received": stats.statsModel.receivedLabel, "sent": stats.statsModel.sentLabel })[modelData]
                value: ({ "download": stats.statsModel.downloadText, "upload": stats.statsModel.uploadText,
                          "received": stats.statsModel.receivedText, "sent": stats.statsModel.sentText })[modelData]
            }
        }
    }
}
