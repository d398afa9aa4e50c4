import QtQuick

// The clipboard drawn in front of "Paste and continue": a board with its clip, 18 pixels.
Item {
    id: glyph

    property color color: "black"

    implicitWidth: 18
    implicitHeight: 18
    width: implicitWidth
    height: implicitHeight

    Rectangle {
        x: 3
        y: 3
        width: 12
        height: 14
        radius: 2
        color: "transparent"
        border.width: 2
        border.color: glyph.color
    }
    Rectangle {
        x: 6
        y: 1
        width: 6
        height: 4
        radius: 1
        color: glyph.color
    }
}
