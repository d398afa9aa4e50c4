import QtQuick
import Tarvel.Ui

// The line that reports a routing change under way or one that did not take, with Retry where it
// can be tried again. Shows nothing while the status is idle.
Flow {
    id: root

    // A RoutingModeViewModel.
    property var model

    visible: root.model.status !== "idle"
    spacing: 8 * Theme.uiScale

    Text {
        id: line
        objectName: "routing-mode-feedback"
        width: Math.min(implicitWidth, root.width > 0 ? root.width : implicitWidth)
        text: root.model.feedbackText
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.scheme.onSurfaceVariant
        font.pixelSize: Theme.text.bodySmall.pixelSize
        // Qt 6.4 has no live region: the line carries its text as its accessible name.
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    AppButton {
        objectName: "routing-mode-retry"
        kind: "text"
        visible: root.model.retryShown
        enabled: root.model.modeLoaded
        text: root.model.retryLabel
        ink: enabled ? Theme.scheme.onSurface : Theme.buttons.textDisabledForeground
        onClicked: root.model.retry()
    }
}
