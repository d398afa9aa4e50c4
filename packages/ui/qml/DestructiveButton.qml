import QtQuick
import Tarvel.Ui

// The confirming action of a removal: a filled button in the scheme's error colours. Without a
// press callback it is disabled.
AppButton {
    id: control

    property var pressCallback: null

    kind: "filled"
    enabled: typeof pressCallback === "function"
    fill: enabled ? Theme.scheme.error : Colors.alpha(Theme.scheme.onSurface, 0.12)
    ink: enabled ? Theme.scheme.onError : Colors.alpha(Theme.scheme.onSurface, 0.38)
    overlay: Theme.scheme.onError
    onClicked: {
        if (typeof pressCallback === "function")
            pressCallback()
    }
}
