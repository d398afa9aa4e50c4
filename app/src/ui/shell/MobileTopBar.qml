import QtQuick
import Tarvel.App
import Tarvel.Ui

// The narrow form's top bar: the status dot and word, then the logs button at the end.
Item {
    id: bar

    property color statusColor
    property string statusWord
    readonly property real s: Theme.uiScale

    signal openLogs()

    implicitHeight: 52 * s

    StatusDot {
        id: dot
        objectName: "topBarStatusDot"
        x: 16 * bar.s
        anchors.verticalCenter: parent.verticalCenter
        color: bar.statusColor
    }
    Text {
        objectName: "topBarStatusWord"
        anchors.left: dot.right
        anchors.leftMargin: 8 * bar.s
        anchors.right: logs.left
        anchors.rightMargin: 8 * bar.s
        anchors.verticalCenter: parent.verticalCenter
        text: bar.statusWord
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        color: Theme.scheme.onSurfaceVariant
        font.pixelSize: Theme.text.labelLarge.pixelSize
        font.weight: Theme.text.labelLarge.weight
    }
    NavLogsButton {
        id: logs
        anchors.right: parent.right
        anchors.rightMargin: 8 * bar.s
        anchors.verticalCenter: parent.verticalCenter
        implicitWidth: 36 * bar.s
        implicitHeight: 36 * bar.s
        onClicked: bar.openLogs()
    }
}
