import QtQuick
import Tarvel.App
import Tarvel.I18n
import Tarvel.Ui

// The full-window QR scan page: the camera picture under a framing square and a hint; it closes
// by itself with the first code that holds a subscription address, or with the bar's close button
// without one.
Rectangle {
    id: screen

    property QrScanModel model: null
    property bool cameraFailed: false
    property string cameraDetail: ""

    signal closeRequested()

    objectName: "qr-scan-screen"
    color: "black"

    Connections {
        target: screen.model
        function onAcceptedAddress() { screen.closeRequested() }
    }

    Rectangle {
        id: bar
        objectName: "qr-scan-bar"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 56 * Theme.uiScale
        color: "black"

        IconButton {
            id: close
            objectName: "qr-scan-close"
            anchors.left: parent.left
            anchors.leftMargin: 4 * Theme.uiScale
            anchors.verticalCenter: parent.verticalCenter
            glyph: Icons.close
            iconColor: "white"
            Accessible.name: Texts.captionClose
            onClicked: screen.closeRequested()
        }
        FittedAppBarTitle {
            objectName: "qr-scan-title"
            anchors.left: close.right
            anchors.leftMargin: 12 * Theme.uiScale
            anchors.right: parent.right
            anchors.rightMargin: 16 * Theme.uiScale
            anchors.verticalCenter: parent.verticalCenter
            title: Texts.qrScanTitle
            color: "white"
        }
    }

    Item {
        id: body
        objectName: "qr-scan-body"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        clip: true

        QrScanCamera {
            objectName: "qr-scanner-view"
            anchors.fill: parent
            visible: !screen.cameraFailed
            onDetected: (rawTexts) => {
                if (screen.model)
                    screen.model.detect(rawTexts)
            }
            onFailed: (detail) => {
                screen.cameraDetail = detail
                screen.cameraFailed = true
            }
        }
        QrScanCameraError {
            objectName: "qr-camera-error"
            anchors.fill: parent
            visible: screen.cameraFailed
            message: Texts.qrScanCameraError
            detail: screen.cameraDetail
        }
        Rectangle {
            objectName: "qr-scan-frame"
            readonly property real side: 0.68 * Math.min(body.width, body.height)
            anchors.centerIn: parent
            width: side
            height: side
            radius: 16
            color: "transparent"
            border.width: 2
            border.color: Theme.scheme.primary
        }
        AppLabel {
            objectName: "qr-scan-hint"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.leftMargin: 24
            anchors.rightMargin: 24
            anchors.bottomMargin: 40
            topPadding: 16
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            elide: Text.ElideNone
            text: Texts.qrScanHint
            font: Theme.text.bodyMedium.font
            color: Qt.rgba(1, 1, 1, 0.92)
        }
    }
}
