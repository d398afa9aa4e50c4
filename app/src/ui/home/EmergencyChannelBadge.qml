import QtQuick
import Tarvel.App
import Tarvel.Ui

// While the emergency DNS tunnel carries the session; no gap of its own (the screen adds one).
HomeWarningBadge {
    pillKey: "emergency-channel-pill"
    explainerKey: "emergency-channel-explainer"
    leadingGap: false
    captionMaxWidth: 320 * Theme.uiScale
}
