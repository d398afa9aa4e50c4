import QtQuick
import Tarvel.App

// Receives the brand's deep links at the application root while it lives; until the handler is
// built it only renders its content.
Item {
    default property alias content: body.data

    Item {
        id: body
        anchors.fill: parent
    }
}
