import QtQuick
import Tarvel.App
import Tarvel.Ui

// A card's health badge: a small chip with an icon and the headline's text. "warning" (ending
// soon) takes the theme's warning ink and fill, "error" the scheme's error colour.
Rectangle {
    id: badge

    property string text
    property string tone: "error"
    readonly property color ink: tone === "warning" ? Theme.toneInk(Theme.conn.warning) : Theme.scheme.error

    implicitWidth: row.implicitWidth + 2 * 8 * Theme.uiScale
    implicitHeight: row.implicitHeight + 2 * 4 * Theme.uiScale
    radius: 8 * Theme.uiScale
    color: tone === "warning" ? Theme.toneFill(Theme.conn.warning, Theme.scheme.surface)
                              : Colors.alpha(Theme.scheme.error, 0.10)

    Row {
        id: row
        anchors.left: parent.left
        anchors.leftMargin: 8 * Theme.uiScale
        anchors.right: parent.right
        anchors.rightMargin: 8 * Theme.uiScale
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6 * Theme.uiScale
        Icon {
            objectName: "stale-badge-icon"
            anchors.baseline: label.baseline
            glyph: badge.tone === "warning" ? "\uEE9E" : Icons.errorOutline
            size: 14 * Theme.uiScale
            color: badge.ink
        }
        AppLabel {
            id: label
            objectName: "stale-badge-text"
            width: Math.min(implicitWidth, row.width - 20 * Theme.uiScale)
            text: badge.text
            font: Theme.text.bodySmall.font
            color: badge.ink
            wrapMode: Text.Wrap
            elide: Text.ElideNone
        }
    }
}
