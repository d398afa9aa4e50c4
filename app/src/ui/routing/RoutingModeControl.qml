import QtQuick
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

    implicitWidth: column.implicitWidth
    implicitHeight: column.implicitHeight

    Column {
        id: column
        anchors.right: parent.right
        spacing: 8 * Theme.uiScale

        PremiumSegmented {
            objectName: "routing-mode-control"
            anchors.right: parent.right
            options: root.options
            value: root.model.mode
            accent: root.accent
            onActivated: (value) => root.model.choose(value)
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
