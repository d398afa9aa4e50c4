import QtQuick
import QtQuick.Templates as T
import Tarvel.Ui

// A popup menu on the surface colour with a rounded, hairline frame.
T.Menu {
    id: menu

    implicitWidth: Math.max(implicitBackgroundWidth, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight, implicitContentHeight + topPadding + bottomPadding)
    padding: 0
    margins: 8

    delegate: AppMenuItem {}

    contentItem: ListView {
        implicitHeight: contentHeight
        // The widest entry's own width: the entries are laid out at the menu's width, so the
        // space they cover would follow the menu it sizes.
        implicitWidth: {
            let widest = 0
            for (let i = 0; i < menu.count; ++i) {
                const entry = menu.itemAt(i)
                if (entry && entry.visible)
                    widest = Math.max(widest, entry.implicitWidth)
            }
            return widest
        }
        model: menu.contentModel
        interactive: Window.window ? contentHeight + menu.topPadding + menu.bottomPadding > menu.height : false
        clip: true
        currentIndex: menu.currentIndex
    }

    background: Rectangle {
        implicitWidth: 160 * Theme.uiScale
        radius: 12
        color: Theme.scheme.surface
        border.width: 1
        border.color: Theme.divider
    }
}
