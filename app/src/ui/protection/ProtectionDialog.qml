import QtQuick
import QtQuick.Templates as T
import Tarvel.Ui

// The protection choice of a host with the helper service: a click beside it dismisses it (no
// outcome); the sheet closes it with "full" or "proxy".
AppDialog {
    id: dialog

    property QtObject sheet

    objectName: "protection-dialog"
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
    width: Math.max(Theme.dialogMinWidth, Math.min(420 * Theme.uiScale, parent ? parent.width - 32 : 420 * Theme.uiScale))
    padding: 0
    topPadding: 0

    background: Rectangle {
        id: shape
        radius: 28 * Theme.uiScale
        color: Theme.scheme.surfaceContainerHigh
    }

    contentItem: Flickable {
        id: scroller
        implicitWidth: 420 * Theme.uiScale
        implicitHeight: Math.min(content.implicitHeight, 520 * Theme.uiScale)
        contentWidth: width
        contentHeight: content.implicitHeight
        // Inside the rounded shape: the sheet's corners never stick out.
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        ProtectionSheet {
            id: content
            width: scroller.width
            model: dialog.sheet
        }
    }

    Connections {
        target: dialog.sheet
        function onFinished(choice) {
            dialog.outcome = choice
            dialog.close()
        }
    }
}
