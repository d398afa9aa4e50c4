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
        implicitWidth: contentItem.childrenRect.width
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
