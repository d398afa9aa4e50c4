import QtQuick
import Tarvel.Ui

// A pill trigger's content: the current choice and a down chevron.
Row {
    property string label

    spacing: 4 * Theme.uiScale

    AppLabel {
        objectName: "pill-select-label"
        anchors.verticalCenter: parent.verticalCenter
        width: Math.min(implicitWidth, 148 * Theme.uiScale)
        text: parent.label
        font: SettingsControlMetrics.labelFont
        maximumLineCount: 1
    }
    Icon {
        anchors.verticalCenter: parent.verticalCenter
        glyph: Icons.chevronDown
        size: 18 * Theme.uiScale
        color: Theme.scheme.onSurfaceVariant
    }
}
