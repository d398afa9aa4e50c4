import QtQuick
import Tarvel.App
import Tarvel.Ui

// The window's one transient-message area: the latest message, as plain text, for a few seconds.
Rectangle {
    id: area
    property int showMs: 3000
    property string text: ""
    /// The window's message host (AppMessageHost): its messages show here.
    property var host: null

    visible: text.length > 0
    width: Math.min(label.implicitWidth + 32 * Theme.uiScale, 560 * Theme.uiScale)
    height: label.implicitHeight + 20 * Theme.uiScale
    radius: 8 * Theme.uiScale
    color: Theme.scheme.inverseSurface

    function show(message) {
        area.text = message
        hide.restart()
    }

    Text {
        id: label
        objectName: "app-message-text"
        anchors.centerIn: parent
        width: Math.min(implicitWidth, 528 * Theme.uiScale)
        text: area.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.scheme.onInverseSurface
        font.pixelSize: Theme.text.bodyMedium.pixelSize
    }

    Connections {
        target: area.host
        function onMessageRequested(text) { area.show(text) }
    }

    Timer {
        id: hide
        interval: area.showMs
        onTriggered: area.text = ""
    }
}
