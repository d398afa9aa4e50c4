import QtQuick
import Tarvel.App
import Tarvel.I18n
import Tarvel.Ui

// A card's edit, refresh and menu buttons, compact with 16-unit icons; they work on every card,
// active or not. While the card's refresh runs its button shows a ring and is disabled.
Row {
    id: row

    /// The subscriptions screen the card sits on.
    property Item screen: null
    property string profileId
    readonly property SubscriptionCardActions actions: SubscriptionActionsContext.attached && screen
                                                       ? SubscriptionActionsContext.actionsFor(screen) : null
    readonly property bool refreshing: actions !== null && actions.refreshingIds.indexOf(profileId) >= 0

    spacing: 0

    IconButton {
        id: edit
        objectName: "subscription-edit-" + row.profileId
        implicitWidth: 32 * Theme.uiScale
        implicitHeight: 32 * Theme.uiScale
        glyph: Icons.edit
        glyphSize: 16 * Theme.uiScale
        enabled: row.actions !== null
        Accessible.name: Texts.subCardEditTooltip
        onClicked: row.actions.edit(row.profileId)
        LazyToolTip {
            objectName: "subscription-edit-tooltip-" + row.profileId
            wanted: edit.hovered && edit.Window.window !== null
            text: Texts.subCardEditTooltip
        }
    }
    IconButton {
        id: refresh
        objectName: "subscription-refresh-" + row.profileId
        implicitWidth: 32 * Theme.uiScale
        implicitHeight: 32 * Theme.uiScale
        glyph: row.refreshing ? "" : Icons.arrowClockwise
        glyphSize: 16 * Theme.uiScale
        enabled: row.actions !== null && !row.refreshing
        Accessible.name: Texts.subCardRefreshTooltip
        onClicked: row.actions.refresh(row.profileId)

        SubscriptionButtonRing {
            objectName: "subscription-refresh-ring-" + row.profileId
            anchors.centerIn: parent
            visible: row.refreshing
        }
        LazyToolTip {
            objectName: "subscription-refresh-tooltip-" + row.profileId
            wanted: refresh.hovered && refresh.Window.window !== null
            text: Texts.subCardRefreshTooltip
        }
    }
    SubscriptionCardMenu {
        profileId: row.profileId
        actions: row.actions
    }
}
