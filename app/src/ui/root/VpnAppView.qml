import QtQuick
import QtQuick.Controls
import Tarvel.App
import Tarvel.Ui

// What fills the main window: the application's page stack, with the root view (`_Root`) as its
// first page, the window's one dialog host, and the one in-app message area on top. The dialogs of every page take their width
// limits (280 to 560 times the text scale) from the Theme in AppDialog itself: Qt Quick opens
// them in the window's overlay, where no wrapper around the page stack would reach them.
Item {
    id: view
    required property VpnApp app
    required property RootModel rootModel

    StackView {
        id: pages
        objectName: "app-pages"
        anchors.fill: parent

        initialItem: RootView {
            rootModel: view.rootModel
        }
    }

    // Makes every dialog and page a flow asks for.
    DialogHost {
        objectName: "app-dialog-host"
    }

    // The window's one message area: notices from `notify` and the screens' floating messages.
    MessageArea {
        id: messages
        objectName: "app-message-area"
        anchors.fill: parent
    }

    Connections {
        target: view.rootModel.messages
        function onMessageRequested(text) { messages.showMessage(text) }
    }
}
