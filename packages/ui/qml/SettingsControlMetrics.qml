pragma Singleton
import QtQuick
import Tarvel.Ui

// Lengths and the label style shared by the pill-shaped settings controls, at the UI scale.
QtObject {
    readonly property real innerHorizontal: 16 * Theme.uiScale
    readonly property real innerVertical: 9 * Theme.uiScale
    readonly property real outerInset: 4 * Theme.uiScale
    readonly property font labelFont: Qt.font({
        family: Theme.text.bodyMedium.font.family,
        pixelSize: Theme.text.bodyMedium.font.pixelSize,
        weight: 600,
        letterSpacing: Theme.text.bodyMedium.letterSpacing
    })
}
