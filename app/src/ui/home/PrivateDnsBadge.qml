import QtQuick
import Tarvel.App
import Tarvel.Ui

// While the host's strict private DNS goes around the tunnel (Android only).
HomeWarningBadge {
    pillKey: "private-dns-pill"
    explainerKey: "private-dns-explainer"
}
