import QtQuick
import Tarvel.App
import Tarvel.Ui

// An application's icon in a square of 28 units: the host's icon when it has one, else the
// generic applications icon; empty while the icon is being read.
Item {
    id: square

    property ExcludedAppsViewModel viewModel
    property string identifier
    readonly property string iconState: icon.iconState

    implicitWidth: 28 * Theme.uiScale
    implicitHeight: 28 * Theme.uiScale

    ExcludedAppIconItem {
        id: icon
        anchors.fill: parent
        viewModel: square.viewModel
        identifier: square.identifier
    }
    BypassGlyph {
        anchors.centerIn: parent
        visible: icon.iconState === "generic"
        name: "apps"
        size: square.width
        color: Theme.scheme.onSurfaceVariant
    }
}
