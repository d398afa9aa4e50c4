import QtQuick
import QtQuick.Templates as T
import Tarvel.Ui

// The palette chooser: a pill naming the current palette that opens a popover over the whole
// window with one row per palette (check on the current one, a four-colour swatch) and two
// buttons stepping to the previous and next palette. It only reports choices, after the frame
// and only while it is still shown; the popover stays open until the barrier or the trigger.
Item {
    id: picker

    // Palette entries ({ id, dark: { primary, accent, tertiary, iris }, light: { ... } }), never empty.
    property var palettes: []
    property string selectedId
    property var selectCallback: null
    property var labelOf: (palette) => palette.id
    property string title
    property string tooltip
    property string previousLabel
    property string nextLabel
    property var previousCallback: null
    property var nextCallback: null

    readonly property var current: {
        for (let i = 0; i < palettes.length; ++i) {
            if (palettes[i].id === selectedId)
                return palettes[i]
        }
        return palettes.length > 0 ? palettes[0] : null
    }
    readonly property string currentLabel: current ? labelOf(current) : ""
    readonly property bool popoverShown: popover.opened || popover.visible

    function toggle() {
        if (popover.visible)
            hide()
        else
            popover.open()
    }
    function hide() {
        if (popover.visible)
            popover.close()
    }

    implicitWidth: trigger.implicitWidth
    implicitHeight: trigger.implicitHeight

    PillSelectShell {
        id: trigger
        objectName: "settings-palette-trigger"
        accessibleName: picker.tooltip + ": " + picker.currentLabel
        onTapped: picker.toggle()

        PillSelectTriggerContent { label: picker.currentLabel }

        LazyToolTip {
            wanted: trigger.hovered && picker.tooltip.length > 0 && !popover.visible
            text: picker.tooltip
        }
    }

    T.Popup {
        id: popover

        readonly property real windowHeight: parent ? parent.height : 0
        readonly property real maxPanelHeight: Math.max(120, windowHeight - 32)
        readonly property real innerMaxHeight: maxPanelHeight - 24
        readonly property real rowsSpace: innerMaxHeight - 64
        readonly property bool rowsScroll: isFinite(rowsSpace) && rowsSpace < picker.palettes.length * 44

        parent: T.Overlay.overlay
        modal: true
        dim: true
        // The barrier closes it; the keyboard does not.
        closePolicy: T.Popup.CloseOnPressOutside
        anchors.centerIn: parent
        margins: 16
        width: Math.max(288, Math.min(340, parent ? parent.width - 32 : 340))
        height: Math.min(implicitHeight, maxPanelHeight)
        leftPadding: 8
        rightPadding: 8
        topPadding: 12
        bottomPadding: 12
        implicitHeight: implicitContentHeight + topPadding + bottomPadding

        T.Overlay.modal: Rectangle {
            objectName: "settings-palette-barrier"
            color: Qt.rgba(0, 0, 0, 0.35)
        }

        background: Item {
            SoftShadow {
                anchors.fill: parent
                radius: 12
                blur: 16
                offsetY: 4
                color: Qt.rgba(0, 0, 0, 0.3)
            }
            Rectangle {
                objectName: "settings-palette-popover"
                anchors.fill: parent
                radius: 12
                color: Theme.scheme.surface
                border.width: 1
                border.color: Theme.divider
            }
        }

        contentItem: Column {
            spacing: 8

            Row {
                width: parent.width
                spacing: 4
                AppLabel {
                    width: parent.width - previous.width - next.width - 2 * parent.spacing
                    anchors.verticalCenter: parent.verticalCenter
                    text: picker.title
                    font.family: Theme.text.titleSmall.font.family
                    font.pixelSize: Theme.text.titleSmall.font.pixelSize
                    font.weight: 600
                }
                PaletteStepButton {
                    id: previous
                    objectName: "settings-palette-previous"
                    glyph: Icons.chevronUp
                    accessibleName: picker.previousLabel
                    callback: picker.previousCallback
                    owner: picker
                }
                PaletteStepButton {
                    id: next
                    objectName: "settings-palette-next"
                    glyph: Icons.chevronDown
                    accessibleName: picker.nextLabel
                    callback: picker.nextCallback
                    owner: picker
                }
            }

            Flickable {
                objectName: "settings-palette-rows"
                width: parent.width
                height: popover.rowsScroll ? popover.rowsSpace : rows.implicitHeight
                contentHeight: rows.implicitHeight
                interactive: popover.rowsScroll
                clip: popover.rowsScroll
                boundsBehavior: Flickable.StopAtBounds

                Column {
                    id: rows
                    width: parent.width
                    Repeater {
                        model: picker.palettes
                        delegate: PaletteRow {
                            required property var modelData
                            width: rows.width
                            palette: modelData
                            label: picker.labelOf(modelData)
                            current: picker.current !== null && modelData.id === picker.selectedId
                            onChosen: Frames.afterFrame(picker, () => {
                                if (typeof picker.selectCallback === "function")
                                    picker.selectCallback(modelData.id)
                            })
                        }
                    }
                }
            }
        }
    }
}
