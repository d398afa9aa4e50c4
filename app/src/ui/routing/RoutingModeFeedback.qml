import QtQuick
import QtQuick.Templates as T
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

    T.Button {
        id: retry
        objectName: "routing-mode-retry"
        visible: root.model.retryShown
        enabled: root.model.modeLoaded
        text: root.model.retryLabel
        padding: 4 * Theme.uiScale
        implicitWidth: implicitContentWidth + leftPadding + rightPadding
        implicitHeight: implicitContentHeight + topPadding + bottomPadding
        contentItem: Text {
            text: retry.text
            textFormat: Text.PlainText
            color: Theme.scheme.onSurface
            opacity: retry.enabled ? 1 : 0.38
            font.pixelSize: Theme.text.labelLarge.pixelSize
            font.weight: Font.DemiBold
        }
        onClicked: root.model.retry(root)
    }
}
