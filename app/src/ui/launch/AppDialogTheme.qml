import QtQuick
import Tarvel.App

// Renders the page stack under the dialog theme, whose width limits follow the text scale (the
// Theme's dialog limits); a pass-through until the dialogs come.
Item {
    default property alias content: body.data

    Item {
        id: body
        anchors.fill: parent
    }
}
