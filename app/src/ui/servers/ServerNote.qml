import QtQuick
import Tarvel.Ui

// A muted line inside a group card, behind a small icon.
Item {
    id: note

    property string glyph
    property string text

    implicitHeight: visible ? label.height + 12 * Theme.uiScale : 0
    height: implicitHeight

    Icon {
        id: icon
        x: 16 * Theme.uiScale
        y: 4 * Theme.uiScale + 1
        glyph: note.glyph
        size: 14 * Theme.uiScale
    }
    AppLabel {
        id: label
        objectName: note.objectName.length > 0 ? note.objectName + "-text" : ""
        anchors.left: icon.right
        anchors.leftMargin: 4 * Theme.uiScale
        anchors.right: parent.right
        anchors.rightMargin: 16 * Theme.uiScale
        y: 4 * Theme.uiScale
        text: note.text
        wrapMode: Text.Wrap
        elide: Text.ElideNone
        font: Theme.text.bodySmall.font
        color: Theme.scheme.onSurfaceVariant
    }
}
