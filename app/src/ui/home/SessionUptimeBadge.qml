import QtQuick
import QtQuick.Controls
import Tarvel.App
import Tarvel.I18n
import Tarvel.Ui

// The running time of the session: hours, minutes and seconds, refreshed every second by its
// clock. Tabular figures come from the bundled text font, whose digits share one width.
Text {
    id: badge

    required property SessionUptime uptime

    objectName: "session-uptime-badge"
    text: uptime ? uptime.text : "00:00:00"
    textFormat: Text.PlainText
    font.pixelSize: Theme.text.titleSmall.pixelSize
    font.weight: 600
    font.letterSpacing: 0.6
    color: Theme.scheme.onSurfaceVariant

    Accessible.role: Accessible.StaticText
    Accessible.name: Texts.sessionUptimeLabel + ": " + text

    HoverHandler { id: hover }
    ToolTip.delay: 600
    ToolTip.visible: hover.hovered
    ToolTip.text: Accessible.name
}
