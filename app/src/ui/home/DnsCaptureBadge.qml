import QtQuick
import Tarvel.App
import Tarvel.Ui

// While connected with the system DNS not captured.
HomeWarningBadge {
    pillKey: "dns-unprotected-pill"
    explainerKey: "dns-unprotected-explainer"
}
