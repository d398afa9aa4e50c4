import QtQuick
import Tarvel.App
import Tarvel.I18n
import Tarvel.Ui

// The groups of one subscription while its session runs: pick the server of each group that
// takes a choice, see where a choice counts. The page's view model lives as long as the page.
Rectangle {
    id: screen

    property string subscriptionId
    property string subscriptionName
    property ServersViewModel viewModel: ServersContext.attached ? ServersContext.servers(screen, subscriptionId) : null
    readonly property bool live: viewModel !== null && viewModel.live
    readonly property string body: viewModel ? viewModel.body : "prompt"

    signal closeRequested()

    objectName: "serversScreen"
    color: Theme.canvas

    RoutesAppBar {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        title: screen.subscriptionName
        backName: "serversBack"
        onBackRequested: screen.closeRequested()

        ServersRefreshButton {
            visible: screen.live
            viewModel: screen.viewModel
        }
        Item { width: 8; height: 1 }
    }

    Item {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom

        ServersPrompt {
            anchors.fill: parent
            anchors.margins: 24
            visible: screen.body === "prompt"
            glyph: screen.viewModel ? Icons.of(screen.viewModel.promptGlyph) : Icons.shieldLock
            text: screen.viewModel ? screen.viewModel.promptText : Texts.serversPromptNoSession
        }

        ServersSpinner {
            objectName: "servers-loading"
            anchors.centerIn: parent
            visible: screen.body === "loading"
            size: 36 * Theme.uiScale
        }

        ServersList {
            anchors.fill: parent
            anchors.margins: 24
            visible: screen.body === "list"
            viewModel: screen.viewModel
        }
    }
}
