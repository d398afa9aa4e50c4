import QtQuick
import Tarvel.Ui

// AppToolTip for a control the pointer may never rest on: the hint is made the first time it is
// wanted and kept from then on, so a screen of buttons carries one light holder each instead of a
// popup with its label and background. Put it inside the control; it takes no room.
Loader {
    id: hint

    property string text
    /// Whether the hint is wanted now (its control hovered, say); it shows after `delay`.
    property bool wanted: false
    property int delay: 400
    /// Below the control rather than above it.
    property bool below: false
    property bool made: false

    active: wanted || made
    onLoaded: made = true

    sourceComponent: AppToolTip {
        parent: hint.parent
        delay: hint.delay
        y: hint.below ? parent.height + 4 : -height - 4
        visible: hint.wanted
        text: hint.text
    }
}
