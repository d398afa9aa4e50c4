import QtQuick
import Tarvel.App
import Tarvel.I18n
import Tarvel.Ui

// Where the traffic goes right now, one row per destination and exit, newest first; when there
// is nothing, why, and the action that helps. The page's view model lives as long as the page.
Rectangle {
    id: screen

    property ConnectionsViewModel viewModel: RoutesContext.attached ? RoutesContext.connections(screen) : null
    readonly property var insets: ListInsets.clearingSystemBars(0, ListInsets.safeBottom, 8 * Theme.uiScale)

    signal closeRequested()

    objectName: "connectionsScreen"
    color: Theme.canvas

    RoutesAppBar {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        title: Texts.connectionsTitle
        backName: "connectionsBack"
        onBackRequested: screen.closeRequested()
    }

    ListView {
        id: list
        // No current item: the list would make its first row at once, in one go, as it completes.
        currentIndex: -1
        objectName: "connectionsList"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        visible: screen.viewModel !== null && screen.viewModel.listShown
        clip: true
        leftMargin: screen.insets.left
        rightMargin: screen.insets.right
        topMargin: screen.insets.top
        bottomMargin: screen.insets.bottom
        model: screen.viewModel ? screen.viewModel.rows : null
        delegate: ConnectionRow {
            width: ListView.view.width - ListView.view.leftMargin - ListView.view.rightMargin
        }
    }

    ConnectionsNothing {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        visible: screen.viewModel !== null && !screen.viewModel.listShown
        glyph: screen.viewModel ? Icons.of(screen.viewModel.emptyGlyph) : Icons.shieldLock
        text: screen.viewModel ? screen.viewModel.emptyText : ""
        actionLabel: screen.viewModel ? screen.viewModel.actionLabel : ""
        onActionTriggered: screen.viewModel.runAction()
    }
}
