import QtQuick
import Tarvel.Ui

// The bundled face draws every figure at one width, so the byte counts line up as they are.
// One destination: a dot in the route's colour, the destination over its subtitle, and the bytes
// each way at the end. Every text here comes from traffic, so it is plain text.
Item {
    id: row

    required property string key
    required property string destination
    required property string subtitle
    required property string routeRole
    required property string download
    required property string upload
    readonly property color routeColor: routeRole === "connected" ? Theme.conn.connected
                                      : routeRole === "idle" ? Theme.conn.idle
                                      : routeRole === "error" ? Theme.scheme.error
                                      : Theme.divider

    objectName: key
    implicitHeight: Math.max(48 * Theme.uiScale, texts.implicitHeight + 16 * Theme.uiScale)

    Rectangle {
        id: dot
        objectName: row.key + "-dot"
        x: 16 * Theme.uiScale
        anchors.verticalCenter: parent.verticalCenter
        width: 10 * Theme.uiScale
        height: width
        radius: width / 2
        color: row.routeColor
    }
    Column {
        id: texts
        anchors.left: dot.right
        anchors.leftMargin: 16 * Theme.uiScale
        anchors.right: bytes.left
        anchors.rightMargin: 12 * Theme.uiScale
        anchors.verticalCenter: parent.verticalCenter
        AppLabel {
            objectName: row.key + "-title"
            width: parent.width
            text: row.destination
            maximumLineCount: 1
            font: Theme.text.bodyLarge.font
        }
        AppLabel {
            objectName: row.key + "-subtitle"
            visible: text.length > 0
            width: parent.width
            text: row.subtitle
            maximumLineCount: 1
            color: Theme.scheme.onSurfaceVariant
            font: Theme.text.bodySmall.font
        }
    }
    Column {
        id: bytes
        anchors.right: parent.right
        anchors.rightMargin: 16 * Theme.uiScale
        anchors.verticalCenter: parent.verticalCenter
        width: Math.min(implicitWidth, row.width / 3)
        AppLabel {
            objectName: row.key + "-download"
            anchors.right: parent.right
            horizontalAlignment: Text.AlignRight
            text: row.download
            font.family: Theme.text.bodySmall.font.family
            font.pixelSize: Theme.text.bodySmall.font.pixelSize
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 6
            width: Math.min(implicitWidth, row.width / 3)
            color: Theme.onSurfaceDim
        }
        AppLabel {
            objectName: row.key + "-upload"
            anchors.right: parent.right
            horizontalAlignment: Text.AlignRight
            text: row.upload
            font.family: Theme.text.bodySmall.font.family
            font.pixelSize: Theme.text.bodySmall.font.pixelSize
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 6
            width: Math.min(implicitWidth, row.width / 3)
            color: Theme.onSurfaceDim
        }
    }
}
