import QtQuick
import Tarvel.App
import Tarvel.Ui

// One of the title bar's window buttons, 46 by 36: its glyph centred, the hover colour behind it
// while the pointer is over it. A tap (press and release on it) runs the action.
Item {
    id: button

    property string tooltip
    /// "minimize", "maximize", "restore" or "close".
    property string glyph
    property real glyphSize: 16
    // Read once: each read of the scheme makes the whole map anew for the script.
    readonly property color onSurface: Theme.scheme.onSurface
    property color glyphColor: Qt.rgba(onSurface.r, onSurface.g, onSurface.b, 0.72)
    property color hoverColor: Qt.rgba(onSurface.r, onSurface.g, onSurface.b, 0.08)
    /// The glyph's colour while hovered; none keeps the normal colour.
    property var hoverGlyphColor: undefined
    readonly property bool hovered: area.containsMouse
    readonly property color ink: hovered && hoverGlyphColor !== undefined ? hoverGlyphColor : glyphColor

    signal activated()

    width: 46
    height: 36
    Accessible.role: Accessible.Button
    Accessible.name: tooltip
    Accessible.onPressAction: button.activated()

    Rectangle {
        objectName: button.objectName + "-background"
        anchors.fill: parent
        color: button.hovered ? button.hoverColor : "transparent"
    }

    // Drawn glyphs: a line, a square, two stacked squares, a cross. Only the button's own is made:
    // the title bar comes with every page, in the turn that opens it.
    Item {
        objectName: button.objectName + "-glyph"
        property color color: button.ink
        anchors.centerIn: parent
        width: button.glyphSize
        height: button.glyphSize

        // Sized by its glyph and centred, as each glyph was in the box before.
        Loader {
            anchors.centerIn: parent
            sourceComponent: {
                switch (button.glyph) {
                case "minimize": return minimizeGlyph
                case "maximize": return maximizeGlyph
                case "restore": return restoreGlyph
                case "close": return closeGlyph
                }
                return null
            }
        }
    }

    Component {
        id: minimizeGlyph
        Rectangle {
            width: button.glyphSize * 0.625
            height: 1
            color: button.ink
        }
    }
    Component {
        id: maximizeGlyph
        Rectangle {
            width: button.glyphSize * 0.625
            height: width
            color: "transparent"
            border.width: 1
            border.color: button.ink
        }
    }
    // The front square in outline only, the one behind it showing where the front leaves it
    // uncovered: nothing is filled, so the hover colour shows through.
    Component {
        id: restoreGlyph
        Item {
            objectName: button.objectName + "-restore-glyph"
            width: button.glyphSize
            height: button.glyphSize
            readonly property real lo: width * 0.125
            readonly property real mid: width * 0.3125
            readonly property real side: width * 0.5625
            Rectangle {
                objectName: button.objectName + "-restore-front"
                x: parent.lo
                y: parent.mid
                width: parent.side
                height: width
                color: "transparent"
                border.width: 1
                border.color: button.ink
            }
            // The back square: its top and right edges whole, its left edge down to the front's
            // top, its bottom edge from the front's right.
            Rectangle { x: parent.mid; y: parent.lo; width: parent.side; height: 1; color: button.ink }
            Rectangle { x: parent.mid + parent.side - 1; y: parent.lo; width: 1; height: parent.side; color: button.ink }
            Rectangle { x: parent.mid; y: parent.lo; width: 1; height: parent.mid - parent.lo; color: button.ink }
            Rectangle {
                x: parent.lo + parent.side
                y: parent.lo + parent.side - 1
                width: parent.mid - parent.lo
                height: 1
                color: button.ink
            }
        }
    }
    Component {
        id: closeGlyph
        Item {
            width: button.glyphSize
            height: button.glyphSize
            Rectangle {
                anchors.centerIn: parent
                width: button.glyphSize * 0.8
                height: 1.2
                rotation: 45
                antialiasing: true
                color: button.ink
            }
            Rectangle {
                anchors.centerIn: parent
                width: button.glyphSize * 0.8
                height: 1.2
                rotation: -45
                antialiasing: true
                color: button.ink
            }
        }
    }

    MouseArea {
        id: area
        objectName: button.objectName + "-area"
        anchors.fill: parent
        hoverEnabled: true
        onClicked: button.activated()
    }
    // Below the button: the bar lies at the window's top edge.
    LazyToolTip {
        below: true
        delay: 600
        wanted: button.hovered
        text: button.tooltip
    }
}
