import QtQuick
import QtQuick.Controls
import Tarvel.App
import Tarvel.Ui

// The wide form's navigation: home and subscriptions from the top; settings, the session status
// and the logs button at the bottom. When the window is too short the column scrolls with its
// own scroll position.
Item {
    id: rail

    required property ShellModel shellModel
    property color statusColor
    readonly property real s: Theme.uiScale
    readonly property real itemWidth: width - 22 * s

    signal openLogs()

    width: shellModel.railWidth

    Flickable {
        id: flick
        objectName: "nav-rail-scroll"
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, top.implicitHeight + bottom.implicitHeight + 24 * rail.s)
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: top
            y: 12 * rail.s
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 6 * rail.s

            Repeater {
                model: rail.shellModel.destinations.slice(0, 2)
                delegate: RailNavItem {
                    required property var modelData
                    required property int index
                    objectName: "rail-nav-" + modelData.id
                    width: rail.itemWidth
                    icon: modelData.icon
                    label: modelData.label
                    selected: rail.shellModel.selectedIndex === index
                    applyCursor: modelData.id === "home"
                        ? function (area, pressed) { rail.shellModel.applyHomeCursor(area, pressed) } : null
                    onPointerDown: if (modelData.id === "home") rail.shellModel.registerHomeTap()
                    onTapped: rail.shellModel.select(index)

                    Connections {
                        target: rail.shellModel
                        enabled: modelData.id === "home"
                        function onCursorsChanged() { refreshCursor() }
                    }
                }
            }
        }

        Column {
            id: bottom
            y: flick.contentHeight - implicitHeight - 12 * rail.s
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 10 * rail.s

            RailNavItem {
                objectName: "rail-nav-settings"
                width: rail.itemWidth
                icon: rail.shellModel.destinations[2].icon
                label: rail.shellModel.destinations[2].label
                selected: rail.shellModel.selectedId === "settings"
                onTapped: rail.shellModel.select(2)
            }
            RailStatus {
                objectName: "rail-status"
                width: rail.width - 28 * rail.s
                anchors.horizontalCenter: parent.horizontalCenter
                dotColor: rail.statusColor
                word: rail.shellModel.statusWord
                fontScale: rail.shellModel.statusFontScale
            }
            NavLogsButton {
                anchors.horizontalCenter: parent.horizontalCenter
                onClicked: rail.openLogs()
            }
        }
    }
}
