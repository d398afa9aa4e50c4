import QtQuick
import Tarvel.App
import Tarvel.Ui

// While the exit server does not answer; the explainer offers the remedy.
HomeWarningBadge {
    pillKey: "exit-silent-pill"
    explainerKey: "exit-silent-explainer"
    actionKey: "exit-silent-action"
}
