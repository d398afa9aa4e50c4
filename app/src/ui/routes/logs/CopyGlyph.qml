import QtQuick

// Two sheets, one over the other: the copy icon of the logs toolbar, 18 pixels.
Item {
    id: glyph

    property color color: "black"

    implicitWidth: 18
    implicitHeight: 18
    width: implicitWidth
    height: implicitHeight

    Rectangle {
        x: 2
        y: 5
        width: 10
        height: 11
        radius: 2
        color: "transparent"
        border.width: 2
        border.color: glyph.color
    }
    Rectangle {
        x: 6
        y: 1
        width: 10
        height: 11
        radius: 2
        color: "transparent"
        border.width: 2
        border.color: glyph.color
    }
}
