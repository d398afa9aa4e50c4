import QtQuick
import QtQuick.Shapes

// The few icons of these pages that the icon font does not carry, drawn on a 24-unit grid and
// scaled to `size`: "search", "more", "delete", "route", "listAdd", "apps" and "clearAll".
Item {
    id: glyph

    property string name
    property real size: 24
    property color color: "black"

    readonly property var strokes: ({
        "search": "M 10 4 A 6 6 0 1 1 9.99 4 Z M 14.5 14.5 L 20 20",
        "delete": "M 4 6.5 L 20 6.5 M 9 6.5 L 9 4 L 15 4 L 15 6.5 M 6.5 6.5 L 7.5 20 L 16.5 20 L 17.5 6.5 M 10 10 L 10 16.5 M 14 10 L 14 16.5",
        "route": "M 12 21 L 12 13 L 6 6 M 12 13 L 18 6 M 3.5 7.5 L 5.5 4.5 L 9 5 M 15 5 L 18.5 4.5 L 20.5 7.5",
        "listAdd": "M 3 6 L 15 6 M 3 11 L 15 11 M 3 16 L 11 16 M 18 12 L 18 20 M 14 16 L 22 16",
        "clearAll": "M 6 7 L 20 7 M 4 12 L 18 12 M 2 17 L 16 17",
        "more": "",
        "apps": ""
    })
    readonly property var fills: ({
        "more": "M 12 3 A 2 2 0 1 1 11.99 3 Z M 12 10 A 2 2 0 1 1 11.99 10 Z M 12 17 A 2 2 0 1 1 11.99 17 Z",
        "apps": "M 3 3 H 8 V 8 H 3 Z M 9.5 3 H 14.5 V 8 H 9.5 Z M 16 3 H 21 V 8 H 16 Z M 3 9.5 H 8 V 14.5 H 3 Z M 9.5 9.5 H 14.5 V 14.5 H 9.5 Z M 16 9.5 H 21 V 14.5 H 16 Z M 3 16 H 8 V 21 H 3 Z M 9.5 16 H 14.5 V 21 H 9.5 Z M 16 16 H 21 V 21 H 16 Z"
    })

    implicitWidth: size
    implicitHeight: size
    width: size
    height: size

    Shape {
        width: 24
        height: 24
        scale: glyph.size / 24
        transformOrigin: Item.TopLeft

        ShapePath {
            strokeColor: glyph.color
            strokeWidth: 2
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            PathSvg { path: glyph.strokes[glyph.name] || "" }
        }
        ShapePath {
            strokeColor: "transparent"
            strokeWidth: 0
            fillColor: glyph.color
            PathSvg { path: glyph.fills[glyph.name] || "" }
        }
    }
}
