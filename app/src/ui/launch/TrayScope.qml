import QtQuick
import Tarvel.App

// Holds the tray icon and menu while it lives, where the platform has a tray; until the tray is
// built it only renders its content.
Item {
    property bool active: false
    property string applicationName: ""
    default property alias content: body.data

    Item {
        id: body
        anchors.fill: parent
    }
}
