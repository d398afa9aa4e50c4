import QtQuick
import Tarvel.Ui

// A subscription dialog's wrapping text, shown as plain text. It takes its width from the dialog,
// not the other way round.
Item {
    property alias text: body.text
    readonly property alias textFormat: body.textFormat

    implicitWidth: 420 * Theme.uiScale
    implicitHeight: body.implicitHeight

    AppLabel {
        id: body
        width: parent.width
        wrapMode: Text.Wrap
        elide: Text.ElideNone
        color: Theme.scheme.onSurfaceVariant
    }
}
