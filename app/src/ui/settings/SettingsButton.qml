import QtQuick
import Tarvel.Ui

// The outlined button of a settings row: a text label in bold with insets of 20 by 14, in the
// error colour (outline at 50 %) for a removal, with an optional leading glyph.
AppButton {
    id: control

    property bool danger: false

    kind: "outlined"
    font.family: Theme.text.labelLarge.font.family
    font.pixelSize: Theme.text.labelLarge.font.pixelSize
    font.bold: true
    leftPadding: 20 * Theme.uiScale
    rightPadding: 20 * Theme.uiScale
    topPadding: 14 * Theme.uiScale
    bottomPadding: 14 * Theme.uiScale
    ink: control.danger ? Theme.scheme.error : Theme.buttons.outlinedForeground
    overlay: control.danger ? Theme.scheme.error : Theme.scheme.primary
    Accessible.name: control.text

    Binding {
        target: control.background
        property: "border.color"
        value: Colors.alpha(Theme.scheme.error, 0.5)
        when: control.danger && control.background !== null
    }
}
