import QtQuick
import Tarvel.App
import Tarvel.I18n
import Tarvel.Ui

// A card's three-dot button and its menu: "Copy link" and "Remove".
IconButton {
    id: button

    property string profileId
    property SubscriptionCardActions actions: null

    objectName: "subscription-menu-" + profileId
    implicitWidth: 32 * Theme.uiScale
    implicitHeight: 32 * Theme.uiScale
    glyph: Icons.moreVertical
    glyphSize: 16 * Theme.uiScale
    enabled: actions !== null
    Accessible.name: Texts.subCardMenuTooltip
    onClicked: menu.popup(button, 0, button.height)

    LazyToolTip {
        objectName: "subscription-menu-tooltip-" + button.profileId
        wanted: button.hovered && !menu.visible && button.Window.window !== null
        text: Texts.subCardMenuTooltip
    }

    AppMenu {
        id: menu
        objectName: "subscription-menu-popup-" + button.profileId
        width: Math.min(360 * Theme.uiScale, Math.max(180 * Theme.uiScale, implicitWidth))

        SubscriptionCardMenuEntry {
            objectName: "subscription-menu-copy-" + button.profileId
            glyph: Icons.link
            text: Texts.subCardCopyLink
            onTriggered: button.actions.copyLink(button.profileId)
        }
        SubscriptionCardMenuEntry {
            objectName: "subscription-menu-remove-" + button.profileId
            glyph: Icons.deleteForever
            text: Texts.subCardRemove
            danger: true
            onTriggered: button.actions.remove(button.profileId)
        }
    }
}
