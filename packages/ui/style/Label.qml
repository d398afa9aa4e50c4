import QtQuick
import QtQuick.Templates as T
import Tarvel.Ui

// QtQuick.Controls' Label in our style: plain text only, whatever it is given.
T.Label {
    textFormat: Text.PlainText
    color: Theme.scheme.onSurface
    font: Theme.text.bodyMedium.font
    elide: Text.ElideRight
}
