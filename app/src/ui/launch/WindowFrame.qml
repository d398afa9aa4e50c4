import QtQuick
import Tarvel.App
import Tarvel.Ui

// Puts the application's own title bar above its content on a desktop host whose frameless
// window has been set up; otherwise shows the content alone. The root and every full page
// pushed on a desktop host are wrapped in one. Around it, the edges that resize the window.
Item {
    id: frame

    default property alias content: body.data
    readonly property bool titleBarShown: gate.titleBarShown
    /// Where content goes, for pages that create theirs (`Pages.open`).
    readonly property Item contentBody: body

    WindowFrameGate { id: gate }

    Loader {
        id: bar
        active: gate.titleBarShown
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: active ? 36 : 0
        sourceComponent: DesktopTitleBar {}
    }
    Item {
        id: body
        objectName: "window-frame-body"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
    }
    // Above the content: the frameless window has no system border to resize it by.
    Loader {
        anchors.fill: parent
        active: gate.titleBarShown
        sourceComponent: WindowEdges {
            maximized: bar.item ? bar.item.maximized : false
            onResizeRequested: (edges) => { if (bar.item) bar.item.startResize(edges) }
        }
    }
}
