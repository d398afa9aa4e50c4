import QtQuick
import Tarvel.Ui

// A heading of the excluded-apps list, in capitals: the picked one in the primary colour, the
// other muted.
AppLabel {
    property bool emphasised: false

    leftPadding: 16 * Theme.uiScale
    rightPadding: 16 * Theme.uiScale
    topPadding: 12 * Theme.uiScale
    bottomPadding: 4 * Theme.uiScale
    font.family: Theme.text.labelMedium.font.family
    font.pixelSize: Theme.text.labelMedium.pixelSize
    font.weight: 700
    font.letterSpacing: 0.8
    font.capitalization: Font.AllUppercase
    color: emphasised ? Theme.scheme.primary : Theme.scheme.onSurfaceVariant
}
