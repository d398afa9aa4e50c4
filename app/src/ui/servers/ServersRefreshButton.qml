import QtQuick
import Tarvel.I18n
import Tarvel.Ui

// The app bar's refresh: reads the core's groups again, with a ring while it runs.
Item {
    id: refresh

    // A ServersViewModel.
    property var viewModel: null

    readonly property bool busy: viewModel !== null && viewModel.refreshBusy

    implicitWidth: button.implicitWidth
    implicitHeight: button.implicitHeight

    IconButton {
        id: button
        objectName: "servers-refresh"
        enabled: !refresh.busy
        glyph: refresh.busy ? "" : Icons.arrowClockwise
        glyphSize: 16 * Theme.uiScale
        Accessible.name: Texts.serversRefresh
        onClicked: refresh.viewModel.refresh()

        LazyToolTip {
            wanted: button.hovered
            text: Texts.serversRefresh
        }
    }
    ServersSpinner {
        objectName: "servers-refresh-busy"
        anchors.centerIn: button
        visible: refresh.busy
        size: 16 * Theme.uiScale
        color: Theme.scheme.onSurfaceVariant
    }
}
