import QtQuick

// The frameless window's resize edges and corners: thin strips along the window's border, in
// fixed pixels; a press on one asks for a resize from there. None while the window is maximised.
Item {
    id: border

    property bool maximized: false
    signal resizeRequested(int edges)

    /// Across the border, in fixed logical pixels; the corners reach twice as far.
    readonly property int thickness: 5
    readonly property int corner: 2 * thickness

    objectName: "window-edges"
    visible: !maximized

    Repeater {
        model: [
            { key: "window-edge-left", edges: Qt.LeftEdge },
            { key: "window-edge-right", edges: Qt.RightEdge },
            { key: "window-edge-top", edges: Qt.TopEdge },
            { key: "window-edge-bottom", edges: Qt.BottomEdge },
            { key: "window-corner-top-left", edges: Qt.TopEdge | Qt.LeftEdge },
            { key: "window-corner-top-right", edges: Qt.TopEdge | Qt.RightEdge },
            { key: "window-corner-bottom-left", edges: Qt.BottomEdge | Qt.LeftEdge },
            { key: "window-corner-bottom-right", edges: Qt.BottomEdge | Qt.RightEdge }
        ]
        delegate: MouseArea {
            required property var modelData
            readonly property int edges: modelData.edges
            readonly property bool sideways: (edges & (Qt.LeftEdge | Qt.RightEdge)) !== 0
            readonly property bool upright: (edges & (Qt.TopEdge | Qt.BottomEdge)) !== 0

            objectName: modelData.key
            x: (edges & Qt.LeftEdge) ? 0 : (edges & Qt.RightEdge) ? border.width - width : border.corner
            y: (edges & Qt.TopEdge) ? 0 : (edges & Qt.BottomEdge) ? border.height - height : border.corner
            width: sideways ? (upright ? border.corner : border.thickness) : Math.max(0, border.width - 2 * border.corner)
            height: upright ? (sideways ? border.corner : border.thickness) : Math.max(0, border.height - 2 * border.corner)
            acceptedButtons: Qt.LeftButton
            cursorShape: !upright ? Qt.SizeHorCursor
                       : !sideways ? Qt.SizeVerCursor
                       : edges === (Qt.TopEdge | Qt.LeftEdge) || edges === (Qt.BottomEdge | Qt.RightEdge) ? Qt.SizeFDiagCursor
                       : Qt.SizeBDiagCursor
            onPressed: border.resizeRequested(edges)
        }
    }
}
