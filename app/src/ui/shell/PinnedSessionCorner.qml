import QtQuick
import Tarvel.App
import Tarvel.Ui

// Over the home page while a session runs: its clock and, where they fit beside the power
// button, the session statistics. Fades out while a page is scrolled away from its top.
Item {
    id: corner

    required property ShellModel shellModel
    /// The last scroll report said a page is away from its top.
    property bool hidden: false
    /// The body's size, which decides whether the statistics fit.
    property real bodyWidth
    property real bodyHeight

    objectName: "home-session-corner"
    visible: shellModel.cornerShown
    opacity: hidden ? 0 : 1
    Behavior on opacity { NumberAnimation { duration: 160 } }
    implicitWidth: column.implicitWidth
    implicitHeight: column.implicitHeight

    Column {
        id: column
        anchors.right: parent.right
        spacing: 12 * Theme.uiScale

        SessionUptimeBadge {
            anchors.right: parent.right
            uptime: corner.shellModel.uptime
        }
        HomeSessionStats {
            objectName: "home-session-stats-corner"
            anchors.right: parent.right
            statsModel: corner.shellModel.stats
            visible: {
                // Read so that the binding follows the model's texts and scale, which the width
                // call depends on out of the binding's sight.
                const measured = columnWidth
                return measured >= 0 && corner.shellModel.statsFitOverlay(corner.bodyWidth, corner.bodyHeight, Theme.uiScale,
                                                                          statsModel.statsWidth(windowWidth))
            }
        }
    }
}
