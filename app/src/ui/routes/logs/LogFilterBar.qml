import QtQuick
import QtQuick.Templates as T
import Tarvel.I18n
import Tarvel.Ui

// The five level chips, the current one selected; a tap chooses its level (also the selected one).
Flow {
    id: bar

    property string level: "info"

    signal chosen(string level)

    objectName: "logsFilterBar"
    spacing: 8
    leftPadding: 16
    rightPadding: 16
    topPadding: 12
    bottomPadding: 12

    Repeater {
        model: [
            { level: "off", label: Texts.logsFilterOff },
            { level: "error", label: Texts.logsFilterError },
            { level: "warning", label: Texts.logsFilterWarning },
            { level: "info", label: Texts.logsFilterInfo },
            { level: "debug", label: Texts.logsFilterDebug }
        ]
        delegate: T.AbstractButton {
            id: chip
            required property var modelData
            readonly property bool selected: bar.level === modelData.level

            objectName: "logsFilter-" + modelData.level
            checkable: false
            checked: selected
            text: modelData.label
            implicitWidth: label.implicitWidth + 24 * Theme.uiScale
            implicitHeight: 32 * Theme.uiScale
            hoverEnabled: true
            HoverHandler { cursorShape: Qt.PointingHandCursor }
            background: Rectangle {
                radius: 8 * Theme.uiScale
                color: chip.selected ? Theme.scheme.secondaryContainer : "transparent"
                border.width: chip.selected ? 0 : 1
                border.color: Theme.scheme.outlineVariant
                Ripple {
                    anchors.fill: parent
                    radius: parent.radius
                    hovered: chip.hovered
                    pressed: chip.pressed
                    color: Theme.scheme.onSurfaceVariant
                }
            }
            contentItem: AppLabel {
                id: label
                text: chip.text
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                color: chip.selected ? Theme.scheme.onSecondaryContainer : Theme.scheme.onSurfaceVariant
                font: Theme.text.labelLarge.font
            }
            onClicked: bar.chosen(modelData.level)
        }
    }
}
