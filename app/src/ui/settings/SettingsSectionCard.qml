import QtQuick
import Tarvel.Ui

// A collapsible section of the settings screen: its header (icon, title, the summary while
// closed, a chevron that turns up while open) opens it and closes the open one, or closes it
// when it is open. Its rows show only while it is open; the body's height eases over 200 ms. A
// section without rows is not there at all. The body (one column of rows) is made when the card
// first opens and kept from then on: a card never opened costs no rows.
Item {
    id: card

    property var viewModel: null
    property string sectionId
    property string glyph
    readonly property var section: viewModel ? viewModel.sections[sectionId] : undefined
    readonly property bool open: viewModel !== null && viewModel.openSection === sectionId
    readonly property real s: Theme.uiScale
    default property Component rows
    // Latched: once made, the rows stay while the card closes and opens again.
    property bool bodyMade: false
    onOpenChanged: if (open) bodyMade = true
    Component.onCompleted: if (open) bodyMade = true

    objectName: sectionId
    visible: section !== undefined
    implicitHeight: visible ? frame.height : 0
    height: implicitHeight

    Rectangle {
        id: frame
        width: parent.width
        height: header.height + bodyClip.height
        radius: 16 * card.s
        color: Theme.surfaces.card
        border.width: 1
        border.color: Theme.divider
        clip: true

        Item {
            id: header
            objectName: card.sectionId + "-header"
            width: parent.width
            height: Math.max(56 * card.s, headerTexts.height + 28 * card.s)
            // Tab reaches the header and Space or Enter opens or closes it, as a press does.
            activeFocusOnTab: true
            Accessible.role: Accessible.Button
            Accessible.name: title.text
            // Qt 6.4 has no expanded state to report: the header reads as a toggle, on while open.
            Accessible.checkable: true
            Accessible.checked: card.open
            Accessible.focusable: true
            Accessible.focused: activeFocus
            Accessible.onPressAction: card.viewModel.toggleSection(card.sectionId)
            Accessible.onToggleAction: card.viewModel.toggleSection(card.sectionId)
            Keys.onPressed: (event) => {
                if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                    event.accepted = true
                    card.viewModel.toggleSection(card.sectionId)
                }
            }

            Rectangle {
                objectName: card.sectionId + "-focus"
                anchors.fill: parent
                anchors.margins: 2
                radius: 14 * card.s
                color: "transparent"
                border.width: 2
                border.color: Theme.scheme.primary
                visible: header.activeFocus
            }

            Icon {
                x: 16 * card.s
                anchors.verticalCenter: parent.verticalCenter
                size: 24 * card.s
                glyph: card.glyph
                color: Theme.scheme.primary
            }
            Column {
                id: headerTexts
                x: 56 * card.s
                width: parent.width - x - 56 * card.s
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2 * card.s
                AppLabel {
                    id: title
                    objectName: card.sectionId + "-title"
                    width: parent.width
                    text: card.section ? card.section.title : ""
                    font.family: Theme.text.titleMedium.font.family
                    font.pixelSize: Theme.text.titleMedium.font.pixelSize
                    font.weight: 600
                    color: Theme.scheme.onSurface
                }
                AppLabel {
                    objectName: card.sectionId + "-summary"
                    visible: !card.open && text.length > 0
                    width: parent.width
                    text: card.section ? card.section.summary : ""
                    font: Theme.text.bodySmall.font
                    color: Theme.scheme.onSurfaceVariant
                }
            }
            Icon {
                objectName: card.sectionId + "-chevron"
                anchors.right: parent.right
                anchors.rightMargin: 16 * card.s
                anchors.verticalCenter: parent.verticalCenter
                size: 20 * card.s
                glyph: Icons.chevronDown
                color: Theme.scheme.onSurfaceVariant
                rotation: card.open ? 180 : 0
                Behavior on rotation { NumberAnimation { duration: 200; easing.type: Easing.OutCubic } }
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: card.viewModel.toggleSection(card.sectionId)
            }
        }

        Item {
            id: bodyClip
            y: header.height
            width: parent.width
            height: card.open && body.item ? body.item.implicitHeight : 0
            clip: true
            Behavior on height { NumberAnimation { id: grow; duration: 200; easing.type: Easing.OutCubic } }

            Loader {
                id: body
                width: parent.width
                visible: card.open || grow.running
                active: card.bodyMade
                sourceComponent: card.rows
                onLoaded: item.objectName = card.sectionId + "-body"
            }
        }
    }
}
