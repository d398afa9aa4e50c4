import QtQuick
import QtQuick.Controls
import Tarvel.App
import Tarvel.I18n
import Tarvel.Ui

// The button beside the navigation that opens the logs page.
IconButton {
    objectName: "navLogsButton"
    glyph: Icons.journalText
    Accessible.name: Texts.navLogs
    ToolTip.delay: 600
    ToolTip.visible: hovered
    ToolTip.text: Texts.navLogs
}
