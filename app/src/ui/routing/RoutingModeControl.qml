import QtQuick
import QtQuick.Templates as T
import Tarvel.Ui

// The Routing row's control: "Smart" (rule) or "All traffic" (global), with the feedback line
// below it while a change is not settled. While a change is applied it takes no input and keeps
// its look.
Item {
    id: root

    // A RoutingModeViewModel.
    property var model

    readonly property color accent: {
        switch (root.model.accentRole) {
        case "power":
            return Theme.brand.power
        case "error":
            return Theme.scheme.error
        case "muted":
            return Theme.scheme.onSurfaceVariant
        }
        return Theme.scheme.primary
    }
    readonly property var options: [
        { value: "rule", label: root.model.ruleLabel },
        { value: "global", label: root.model.globalLabel }
    ]

    function withAlpha(c, a) {
        return Qt.rgba(c.r, c.g, c.b, a)
    }

    implicitWidth: column.implicitWidth
    implicitHeight: column.implicitHeight

    Column {
        id: column
        anchors.right: parent.right
        spacing: 8 * Theme.uiScale

        Rectangle {
            id: track
            objectName: "routing-mode-control"
            anchors.right: parent.right
            readonly property real inset: 4 * Theme.uiScale
            implicitWidth: segments.implicitWidth + 2 * inset
            implicitHeight: segments.implicitHeight + 2 * inset
            width: implicitWidth
            height: implicitHeight
            radius: height / 2
            color: Theme.surfaces.track
            border.width: 1
            border.color: Theme.surfaces.hairlineStrong

            Row {
                id: segments
                x: track.inset
                y: track.inset

                Repeater {
                    model: root.options

                    T.Button {
                        id: segment
                        required property var modelData
                        readonly property bool selected: root.model.mode === modelData.value
                        objectName: "routing-mode-" + modelData.value
                        text: modelData.label
                        leftPadding: 16 * Theme.uiScale
                        rightPadding: 16 * Theme.uiScale
                        topPadding: 9 * Theme.uiScale
                        bottomPadding: 9 * Theme.uiScale
                        implicitWidth: implicitContentWidth + leftPadding + rightPadding
                        implicitHeight: implicitContentHeight + topPadding + bottomPadding
                        checkable: false
                        Accessible.checked: selected
                        background: Rectangle {
                            radius: height / 2
                            color: segment.selected
                                   ? Qt.tint(Theme.surfaces.card, root.withAlpha(root.accent, Theme.dark ? 0.24 : 0.18))
                                   : "transparent"
                            border.width: 1
                            border.color: segment.selected ? root.withAlpha(root.accent, 0.34) : "transparent"
                        }
                        contentItem: Text {
                            text: segment.text
                            textFormat: Text.PlainText
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            color: segment.selected ? Theme.scheme.onSurface : Theme.scheme.onSurfaceVariant
                            font.pixelSize: Theme.text.bodyMedium.pixelSize
                            font.weight: Font.DemiBold
                        }
                        onClicked: root.model.choose(root, modelData.value)
                    }
                }
            }
        }

        RoutingModeFeedback {
            anchors.right: parent.right
            model: root.model
        }
    }

    // While applying, every pointer event ends here: the control ignores input without looking
    // disabled.
    MouseArea {
        objectName: "routing-mode-input-guard"
        anchors.fill: parent
        enabled: root.model.applying
        hoverEnabled: enabled
        acceptedButtons: Qt.AllButtons
        preventStealing: true
    }
}
