import QtQuick
import QtQuick.Templates as T
import Tarvel.Ui

// One entry of an AppMenu: its text in the medium body style at weight 600.
T.MenuItem {
    id: item

    implicitWidth: Math.max(implicitBackgroundWidth, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight, implicitContentHeight + topPadding + bottomPadding)
    leftPadding: 16 * Theme.uiScale
    rightPadding: 16 * Theme.uiScale
    topPadding: 8 * Theme.uiScale
    bottomPadding: 8 * Theme.uiScale
    hoverEnabled: true

    contentItem: AppLabel {
        text: item.text
        font: SettingsControlMetrics.labelFont
        color: item.enabled ? Theme.scheme.onSurface : Colors.alpha(Theme.scheme.onSurface, 0.38)
    }
    background: Ripple {
        hovered: item.hovered || item.highlighted
        pressed: item.pressed
        color: Theme.scheme.onSurface
    }
}
