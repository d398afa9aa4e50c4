import QtQuick
import Tarvel.Ui

// A text that never interprets markup: names and messages come from providers and the core.
Text {
    textFormat: Text.PlainText
    color: Theme.scheme.onSurface
    font: Theme.text.bodyMedium.font
    elide: Text.ElideRight
}
