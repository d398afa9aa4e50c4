import QtQuick
import Tarvel.App
import Tarvel.Ui

// While the fail-closed block holds all traffic.
HomeWarningBadge {
    pillKey: "traffic-blocked-pill"
    explainerKey: "traffic-blocked-explainer"
}
