import QtQuick
import QtQuick.Controls
import Tarvel.App
import Tarvel.Ui

// The application's main frame: home, subscriptions and settings, all three alive with only the
// selected one shown, with the rail and a divider on wide windows (600 and up) and the top and
// bottom bars on narrow ones. Over home, while a session runs, the session corner.
Rectangle {
    id: shell

    property ShellModel shellModel: ShellContext.shell
    /// Whether a page last reported itself scrolled away from its top; kept across switches.
    property bool cornerHidden: false
    readonly property bool railForm: shellModel ? shellModel.railFor(width) : true
    readonly property color statusColor: shellModel ? Theme.tones[shellModel.statusTone].color : Theme.tones[Tone.Idle].color

    objectName: "app-shell"
    color: Theme.canvas

    // The servers page opens from a card or a warning: its type is loaded in the background now.
    Component.onCompleted: Servers.preload()

    // By address: the logs page's types load when it is first opened.
    function openLogs() {
        Pages.open(shell, Qt.createComponent("../routes/logs/LogsScreen.qml"), {}, true)
    }

    Binding {
        target: shell.shellModel
        when: shell.shellModel !== null
        property: "uiScale"
        value: Theme.uiScale
    }

    Loader {
        id: rail
        active: shell.railForm && shell.shellModel !== null
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        sourceComponent: DesktopNavRail {
            objectName: "desktop-nav-rail"
            shellModel: shell.shellModel
            statusColor: shell.statusColor
            onOpenLogs: shell.openLogs()
        }
    }
    Rectangle {
        id: divider
        objectName: "nav-rail-divider"
        visible: rail.active
        anchors.left: rail.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: visible ? 1 : 0
        color: Theme.divider
    }
    Loader {
        id: topBar
        active: !shell.railForm && shell.shellModel !== null
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: active && item ? item.implicitHeight : 0
        sourceComponent: MobileTopBar {
            objectName: "mobile-top-bar"
            statusColor: shell.statusColor
            statusWord: shell.shellModel.statusWord
            onOpenLogs: shell.openLogs()
        }
    }
    Loader {
        id: bottomBar
        active: !shell.railForm && shell.shellModel !== null
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: active && item ? item.implicitHeight : 0
        sourceComponent: MobileNavBar {
            objectName: "mobile-nav-bar"
            shellModel: shell.shellModel
        }
    }

    // The destinations stay the same items whichever form frames them.
    Item {
        id: body
        objectName: "shell-body"
        anchors.left: divider.right
        anchors.right: parent.right
        anchors.top: topBar.bottom
        anchors.bottom: bottomBar.top
        ShellScroll.listening: true
        ShellScroll.onScrolled: (offset) => { shell.cornerHidden = offset > 0.5 }

        // One block per destination, so that each screen replaces its own placeholder.
        HomeScreen {
            objectName: "destination-home"
            anchors.fill: parent
            visible: shell.shellModel ? shell.shellModel.selectedIndex === 0 : true
        }
        // Built with the shell, but a destination not shown yet is built in the idle time after
        // the first frames rather than before the first one.
        Loader {
            anchors.fill: parent
            asynchronous: !visible
            visible: shell.shellModel ? shell.shellModel.selectedIndex === 1 : false
            sourceComponent: SubscriptionsScreen {
                objectName: "destination-subscriptions"
            }
        }
        Loader {
            anchors.fill: parent
            asynchronous: !visible
            visible: shell.shellModel ? shell.shellModel.selectedIndex === 2 : false
            sourceComponent: SettingsScreen {
                objectName: "destination-settings"
            }
        }

        PinnedSessionCorner {
            anchors.top: parent.top
            anchors.topMargin: 16
            anchors.right: parent.right
            anchors.rightMargin: 24
            z: 1
            shellModel: shell.shellModel
            hidden: shell.cornerHidden
            bodyWidth: body.width
            bodyHeight: body.height
        }
    }
}
