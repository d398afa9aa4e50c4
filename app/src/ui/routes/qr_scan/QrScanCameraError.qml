import QtQuick
import Tarvel.I18n
import Tarvel.Ui

// What the QR scan page shows when the camera cannot be used: a camera icon, the message and,
// when the scanner gave one, its own detail.
Rectangle {
    id: panel

    property string message
    property string detail

    color: "black"

    Column {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 24
        anchors.verticalCenter: parent.verticalCenter
        spacing: 0

        Icon {
            objectName: "qr-camera-error-icon"
            anchors.horizontalCenter: parent.horizontalCenter
            glyph: Icons.camera
            size: 40
            color: Qt.rgba(1, 1, 1, 0.7)
        }
        Item { width: 1; height: 16 }
        AppLabel {
            objectName: "qr-camera-error-message"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            elide: Text.ElideNone
            text: panel.message
            font: Theme.text.bodyMedium.font
            color: Qt.rgba(1, 1, 1, 0.92)
        }
        Item { width: 1; height: 8; visible: detailLabel.visible }
        AppLabel {
            id: detailLabel
            objectName: "qr-camera-error-detail"
            visible: panel.detail.length > 0
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            elide: Text.ElideNone
            text: panel.detail
            font: Theme.text.bodySmall.font
            color: Qt.rgba(1, 1, 1, 0.55)
        }
    }
}
