import QtQuick
import Tarvel.App
import Tarvel.Ui

// While apps go around a session captured through the system proxy (never on macOS).
HomeWarningBadge {
    pillKey: "proxy-unprotected-pill"
    explainerKey: "proxy-unprotected-explainer"
}
