import QtQuick
import Tarvel.Ui

// The subscription the session runs on: its icon and name, one line.
Row {
    id: root

    property string name
    readonly property color ink: Theme.scheme.onSurfaceVariant !== undefined ? Theme.scheme.onSurfaceVariant
                                                                            : Theme.scheme.onSurface

    objectName: "home-connected-sublabel"
    spacing: 8 * Theme.uiScale

    Icon {
        anchors.verticalCenter: parent.verticalCenter
        glyph: Icons.cardList
        size: 14 * Theme.uiScale
        color: root.ink
    }
    AppLabel {
        objectName: "home-connected-sublabel-name"
        anchors.verticalCenter: parent.verticalCenter
        width: Math.min(implicitWidth, 220 * Theme.uiScale)
        text: root.name
        font: Theme.text.bodySmall.font
        color: root.ink
        maximumLineCount: 1
    }
}
