import QtQuick
import Tarvel.App
import Tarvel.Ui

// A card's health badge: a small chip with an icon and the headline's text. Warning (ending soon)
// takes the warning tone's ink and fill, error the scheme's error colour.
Rectangle {
    id: badge

    property string text
    property int tone: Tone.Error
    /// The widest the chip may be (the card's width): a longer text wraps inside it.
    property real maxWidth: Number.POSITIVE_INFINITY
    readonly property color ink: tone === Tone.Warning ? Theme.tones[Tone.Warning].ink : Theme.scheme.error
    readonly property real inset: 8 * Theme.uiScale

    // The chip's size comes from the text's own width, never from the row inside it, so the two
    // do not wait on each other and collapse.
    implicitWidth: Math.min(maxWidth, 2 * inset + icon.width + row.spacing + label.implicitWidth)
    implicitHeight: row.implicitHeight + 2 * 4 * Theme.uiScale
    radius: 8 * Theme.uiScale
    color: tone === Tone.Warning ? Theme.toneFill(Theme.conn.warning, Theme.scheme.surface)
                              : Colors.alpha(Theme.scheme.error, 0.10)

    Row {
        id: row
        x: badge.inset
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6 * Theme.uiScale
        Icon {
            id: icon
            objectName: "stale-badge-icon"
            anchors.baseline: label.baseline
            glyph: badge.tone === Tone.Warning ? Icons.clockHistory : Icons.errorOutline
            size: 14 * Theme.uiScale
            color: badge.ink
        }
        AppLabel {
            id: label
            objectName: "stale-badge-text"
            width: Math.max(0, badge.width - 2 * badge.inset - icon.width - row.spacing)
            text: badge.text
            font: Theme.text.bodySmall.font
            color: badge.ink
            wrapMode: Text.Wrap
            elide: Text.ElideNone
        }
    }
}
