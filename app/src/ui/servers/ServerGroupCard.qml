import QtQuick
import Tarvel.App
import Tarvel.I18n
import Tarvel.Ui

// One proxy group: a card that expands to how the group chooses and (for a selector) the measure
// control; its member rows and its foot follow it in the list while it is open. Faint when its section's mode is not
// in force; it still reacts then.
Item {
    id: card

    property var entry: ({})
    // A ServersViewModel.
    property var viewModel: null
    readonly property bool expanded: entry.expanded === true
    readonly property real indent: entry.indented ? 16 * Theme.uiScale : 0

    /// `onArrival`: the card's own reveal as the page opens, not asked for by the user.
    signal revealRequested(Item card, bool onArrival)

    height: panel.height
    opacity: entry.active ? 1 : 0.5

    function toggle() {
        const next = !card.expanded
        card.viewModel.setExpanded(card.entry.key, next)
        if (next)
            card.revealRequested(panel, false)
    }

    Component.onCompleted: {
        // An arrival card reveals itself once per page.
        if (card.entry.opensOnArrival && card.expanded && card.viewModel && card.viewModel.takeReveal(card.entry.key))
            card.revealRequested(panel, true)
    }

    Item {
        id: panel
        objectName: card.entry.key
        x: card.indent
        width: card.width - card.indent
        height: column.height
        clip: true

        readonly property bool expanded: card.expanded

        // An open card goes on below in its member rows and its foot (entries of the list of
        // their own): its outline is open at the bottom then.
        Rectangle {
            width: parent.width
            height: parent.height + (card.expanded ? 24 : 0)
            radius: 12
            color: Theme.scheme.surface
            border.width: 1
            border.color: Theme.divider
        }

        Column {
            id: column
            width: parent.width

            Item {
                id: header
                objectName: card.entry.key + "-header"
                width: parent.width
                height: Math.max(56 * Theme.uiScale, headerText.height + 16 * Theme.uiScale)

                Icon {
                    id: leading
                    anchors.left: parent.left
                    anchors.leftMargin: 16 * Theme.uiScale
                    anchors.verticalCenter: parent.verticalCenter
                    objectName: card.entry.key + "-icon"
                    // A tap for a group that takes a choice, the bolt for one that picks by itself.
                    glyph: card.entry.selector ? Icons.handIndex : Icons.lightningCharge
                    size: 18 * Theme.uiScale
                    color: card.entry.selector ? Theme.scheme.primary : Theme.scheme.onSurfaceVariant
                }
                Column {
                    id: headerText
                    anchors.left: leading.right
                    anchors.leftMargin: 16 * Theme.uiScale
                    anchors.right: chevron.left
                    anchors.rightMargin: 8 * Theme.uiScale
                    anchors.verticalCenter: parent.verticalCenter

                    Row {
                        width: parent.width
                        spacing: 8
                        AppLabel {
                            objectName: card.entry.key + "-title"
                            width: Math.min(implicitWidth, parent.width - (autoBadge.visible ? autoBadge.width + 8 : 0))
                            text: card.entry.name
                            font: Theme.text.titleSmall.font
                        }
                        ServerBadge {
                            id: autoBadge
                            objectName: card.entry.key + "-auto"
                            anchors.verticalCenter: parent.verticalCenter
                            visible: !card.entry.selector
                            text: Texts.serversBadgeAuto
                            badgeStyle: "muted"
                        }
                    }
                    AppLabel {
                        objectName: card.entry.key + "-subtitle"
                        width: parent.width
                        visible: text.length > 0
                        text: card.entry.subtitle
                        font: Theme.text.bodySmall.font
                        color: Theme.scheme.onSurfaceVariant
                    }
                }
                Icon {
                    id: chevron
                    anchors.right: parent.right
                    anchors.rightMargin: 16 * Theme.uiScale
                    anchors.verticalCenter: parent.verticalCenter
                    glyph: card.expanded ? Icons.chevronUp : Icons.chevronDown
                    size: 18 * Theme.uiScale
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: card.toggle()
                }
            }

            Loader {
                id: body
                width: parent.width
                active: card.expanded
                // Made in the slices after the frame the card opens in, ahead of its member rows:
                // made at once it would share that turn with the list taking in thousands of rows.
                asynchronous: true
                visible: active
                sourceComponent: Column {
                    width: body.width

                    MeasureGroupButton {
                        width: parent.width
                        visible: card.entry.measureShown === true
                        active: card.entry.measureShown === true
                        group: card.entry.name
                        buttonKey: card.entry.measureKey
                        measuredAgo: card.entry.measuredAgo
                        viewModel: card.viewModel
                    }
                    ServerNote {
                        objectName: card.entry.key + "-kind-note"
                        width: parent.width
                        visible: text.length > 0
                        glyph: Icons.lightningCharge
                        text: card.entry.kindNote
                    }
                    ServerNote {
                        objectName: card.entry.key + "-hint"
                        width: parent.width
                        visible: text.length > 0
                        glyph: Icons.lightbulb
                        text: card.entry.selectorHint
                    }
                    ServerNote {
                        objectName: card.entry.key + "-pin-note"
                        width: parent.width
                        visible: text.length > 0
                        glyph: Icons.pinAngle
                        text: card.entry.pinNote
                    }
                }
            }
        }
    }
}
