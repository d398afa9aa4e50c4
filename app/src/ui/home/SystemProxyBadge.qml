import QtQuick
import Tarvel.App
import Tarvel.Ui

// While apps go around a session captured through the system proxy (never on macOS): the proxy
// could not be taken over, or it was and proxies set in the environment still lead around it.
HomeWarningBadge {
    readonly property bool environment: warning.environment === true

    pillKey: environment ? "proxy-environment-pill" : "proxy-unprotected-pill"
    explainerKey: environment ? "proxy-environment-explainer" : "proxy-unprotected-explainer"
}
