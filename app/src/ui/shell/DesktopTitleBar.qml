import QtQuick
import Tarvel.App
import Tarvel.I18n
import Tarvel.Ui

// The frameless window's title bar, 36 high in fixed pixels: the brand logo in a drag area, then
// minimise, maximise or restore, and close. Each bar keeps its own maximised flag from the
// window's events.
Rectangle {
    id: bar

    readonly property bool maximized: model.maximized

    /// The window's edges and corners resize through the bar's window service.
    function startResize(edges) { model.startResize(edges) }

    objectName: "desktop-title-bar"
    height: 36
    color: Theme.canvas

    TitleBarModel { id: model }

    Item {
        id: dragArea
        objectName: "title-bar-drag-area"
        anchors.left: parent.left
        anchors.right: buttons.left
        height: 36

        BrandLogo {
            objectName: "title-bar-logo"
            x: 14
            height: 20
            width: implicitWidth
            anchors.verticalCenter: parent.verticalCenter
        }
        // Over the whole area, transparent parts included.
        MouseArea {
            objectName: "title-bar-drag-input"
            anchors.fill: parent
            property point pressAt
            property bool dragging: false
            onPressed: (mouse) => { pressAt = Qt.point(mouse.x, mouse.y); dragging = false }
            onPositionChanged: (mouse) => {
                if (!dragging && pressed && (Math.abs(mouse.x - pressAt.x) >= 3 || Math.abs(mouse.y - pressAt.y) >= 3)) {
                    dragging = true
                    model.startDrag()
                }
            }
            onDoubleClicked: model.toggleMaximized()
        }
    }

    Row {
        id: buttons
        anchors.right: parent.right
        anchors.top: parent.top

        CaptionButton {
            objectName: "caption-minimize"
            tooltip: Texts.captionMinimize
            glyph: "minimize"
            onActivated: model.minimize()
        }
        CaptionButton {
            objectName: "caption-maximize"
            visible: !model.maximized
            tooltip: Texts.captionMaximize
            glyph: "maximize"
            onActivated: model.maximizeOrRestore()
        }
        CaptionButton {
            objectName: "caption-restore"
            visible: model.maximized
            tooltip: Texts.captionRestore
            glyph: "restore"
            glyphSize: 15
            onActivated: model.maximizeOrRestore()
        }
        CaptionButton {
            objectName: "caption-close"
            tooltip: Texts.captionClose
            glyph: "close"
            hoverColor: Qt.rgba(0xE8 / 255, 0x11 / 255, 0x23 / 255, 0.88)
            hoverGlyphColor: "#FFFFFF"
            onActivated: model.close()
        }
    }

    Rectangle {
        objectName: "title-bar-border"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: Theme.surfaces.hairlineStrong
    }
}
