import QtQuick
import Tarvel.Ui

// The pill-shaped segmented control of the settings rows. Tapping a segment (the selected one
// too) reports its value; the caller passes the new `value` back. Too wide for its space, the
// whole control is scaled down (never up) and kept at the right.
Item {
    id: control

    // SegOption objects or `{ value, label }` objects, in display order.
    property var options: []
    property var value
    // The selection's colour; the scheme's primary when unset.
    property var accent
    signal activated(var value)

    readonly property color effectiveAccent: accent !== undefined && accent !== null ? accent : Theme.scheme.primary
    readonly property real fit: width > 0 && track.implicitWidth > 0 ? Math.min(1, width / track.implicitWidth) : 1
    // Ease-out of the selection's changes.
    readonly property var easeOut: [0.25, 0.1, 0.25, 1, 1, 1]

    implicitWidth: track.implicitWidth
    implicitHeight: track.implicitHeight

    SettingsPillTrack {
        id: track
        objectName: "premium-segmented-track"
        width: implicitWidth
        height: implicitHeight
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        transformOrigin: Item.Right
        scale: control.fit

        Row {
            Repeater {
                model: control.options
                delegate: Item {
                    id: segment

                    required property var modelData
                    required property int index
                    readonly property bool selected: modelData.value === control.value

                    objectName: "segment-" + index
                    implicitWidth: label.implicitWidth + 2 * SettingsControlMetrics.innerHorizontal
                    implicitHeight: label.implicitHeight + 2 * SettingsControlMetrics.innerVertical
                    width: implicitWidth
                    height: implicitHeight
                    // Tab reaches each segment and Space or Enter chooses it, as a tap does.
                    activeFocusOnTab: true
                    Accessible.role: Accessible.RadioButton
                    Accessible.name: modelData.label
                    Accessible.checkable: true
                    Accessible.checked: selected
                    Accessible.focusable: true
                    Accessible.focused: activeFocus
                    Accessible.onPressAction: control.activated(segment.modelData.value)
                    Keys.onPressed: (event) => {
                        if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                            event.accepted = true
                            control.activated(segment.modelData.value)
                        }
                    }

                    SoftShadow {
                        anchors.fill: parent
                        radius: height / 2
                        blur: 8
                        offsetY: 2
                        color: Qt.rgba(0, 0, 0, 0.28)
                        opacity: segment.selected ? 1 : 0
                        Behavior on opacity {
                            NumberAnimation { duration: 160; easing.type: Easing.Bezier; easing.bezierCurve: control.easeOut }
                        }
                    }
                    Rectangle {
                        objectName: "segment-fill-" + segment.index
                        anchors.fill: parent
                        radius: Math.min(999, height / 2)
                        color: segment.selected
                               ? Colors.over(Colors.alpha(control.effectiveAccent, Theme.dark ? 0.24 : 0.18), Theme.surfaces.card)
                               : "transparent"
                        // A transparent border when unselected keeps every segment's size.
                        border.width: 1
                        border.color: segment.selected ? Colors.alpha(control.effectiveAccent, 0.34) : "transparent"
                        Behavior on color {
                            ColorAnimation { duration: 160; easing.type: Easing.Bezier; easing.bezierCurve: control.easeOut }
                        }
                        Behavior on border.color {
                            ColorAnimation { duration: 160; easing.type: Easing.Bezier; easing.bezierCurve: control.easeOut }
                        }
                    }
                    Rectangle {
                        objectName: "segment-focus-" + segment.index
                        anchors.fill: parent
                        radius: Math.min(999, height / 2)
                        color: "transparent"
                        border.width: 2
                        border.color: Theme.scheme.primary
                        visible: segment.activeFocus
                    }
                    AppLabel {
                        id: label
                        anchors.centerIn: parent
                        text: segment.modelData.label
                        font: SettingsControlMetrics.labelFont
                        color: segment.selected ? Theme.scheme.onSurface : Theme.scheme.onSurfaceVariant
                    }
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: control.activated(segment.modelData.value)
                    }
                }
            }
        }
    }
}
