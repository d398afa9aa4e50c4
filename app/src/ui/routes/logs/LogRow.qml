import QtQuick
import Tarvel.Ui

// One log entry: a dot in the level's colour, the stamp, then the category and the text. Log
// lines come from the core and the application, so they are plain text; the pointer can select
// them and copy them through the context menu (`contextMenuRequested`).
Item {
    id: row

    required property int index
    required property string stamp
    required property string category
    required property string text
    required property string level
    /// The text area, for the screen's context menu.
    readonly property alias textArea: message
    readonly property color disabledColor: Colors.alpha(Theme.scheme.onSurface, 0.38)
    readonly property color levelColor: level === "debug" ? Theme.onSurfaceDim
                                      : level === "info" ? Theme.scheme.onSurfaceVariant
                                      : level === "warning" ? Theme.conn.connecting
                                      : level === "error" ? Theme.conn.error
                                      : disabledColor

    signal contextMenuRequested(point position)

    objectName: "logRow-" + index
    implicitHeight: Math.max(stampLabel.implicitHeight, message.implicitHeight) + 8

    Rectangle {
        id: dot
        objectName: "logRow-" + row.index + "-dot"
        x: 16
        y: 4 + 5
        width: 8
        height: 8
        radius: 4
        color: row.levelColor
    }
    AppLabel {
        id: stampLabel
        objectName: "logRow-" + row.index + "-stamp"
        anchors.left: dot.right
        anchors.leftMargin: 12
        y: 4
        text: row.stamp
        color: Theme.onSurfaceDim
        font.family: Theme.text.bodySmall.font.family
        font.pixelSize: Theme.text.bodySmall.font.pixelSize
    }
    AppLabel {
        id: categoryLabel
        objectName: "logRow-" + row.index + "-category"
        visible: row.category.length > 0
        anchors.left: stampLabel.right
        anchors.leftMargin: 12
        y: 4
        elide: Text.ElideNone
        // The category and its two blanks, muted and bold.
        text: row.category + "  "
        color: Theme.scheme.onSurfaceVariant
        font.family: Theme.text.bodySmall.font.family
        font.pixelSize: Theme.text.bodySmall.font.pixelSize
        font.weight: 600
    }
    TextEdit {
        id: message
        objectName: "logRow-" + row.index + "-text"
        anchors.left: categoryLabel.visible ? categoryLabel.right : stampLabel.right
        anchors.leftMargin: categoryLabel.visible ? 0 : 12
        anchors.right: parent.right
        anchors.rightMargin: 16
        y: 4
        readOnly: true
        selectByMouse: true
        textFormat: TextEdit.PlainText
        wrapMode: TextEdit.Wrap
        font: Theme.text.bodySmall.font
        color: row.levelColor
        selectionColor: Colors.alpha(Theme.scheme.primary, 0.3)
        selectedTextColor: color
        text: row.text

        TapHandler {
            acceptedButtons: Qt.RightButton
            onTapped: (point) => row.contextMenuRequested(point.position)
        }
    }
}
