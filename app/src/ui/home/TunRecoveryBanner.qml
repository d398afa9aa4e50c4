import QtQuick
import QtQuick.Templates as T
import Tarvel.App
import Tarvel.Ui

// The last failed TUN recovery, with the ways out: reconnect, repair the protection, read the
// core's error, dismiss. Nothing (no size) when there is none or it recovered. The banner is made
// the first time there is one, the error's dialog when first asked for; both are kept.
Item {
    id: banner

    required property TunRecoveryBannerModel bannerModel
    readonly property color errorColor: Theme.scheme.error
    readonly property color fill: Theme.scheme.errorContainer !== undefined ? Theme.scheme.errorContainer
                                                                             : Theme.scheme.error
    readonly property color ink: Theme.scheme.onErrorContainer !== undefined ? Theme.scheme.onErrorContainer
                                                                              : Theme.scheme.onError

    property AppDialog details: null
    property bool made: false

    visible: bannerModel.shown
    implicitWidth: visible && body.item ? body.item.implicitWidth + 32 : 0
    implicitHeight: visible && body.item ? body.item.implicitHeight + 16 : 0

    // Made the first time there is a failure to show, then kept.
    Loader {
        id: body
        active: banner.bannerModel.shown || banner.made
        onLoaded: banner.made = true
        sourceComponent: boxComponent
    }

    Component {
        id: boxComponent

        Rectangle {
            id: box
            objectName: "tun-recovery-banner"
            x: 16
            y: 8
            width: Math.max(0, banner.width - 32)
            implicitWidth: content.implicitWidth + 24
            implicitHeight: content.implicitHeight + 24
            height: implicitHeight
            radius: 12
            color: banner.fill
            border.width: 1
            border.color: Colors.alpha(banner.errorColor, 0.5)

            Column {
                id: content
                x: 12
                y: 12
                width: box.width - 24
                spacing: 8

                Row {
                    width: parent.width
                    spacing: 8
                    // A shield outline.
                    Canvas {
                        id: shield
                        width: 20
                        height: 20
                        property color ink: banner.errorColor
                        onInkChanged: requestPaint()
                        onPaint: {
                            const ctx = getContext("2d")
                            ctx.reset()
                            ctx.strokeStyle = ink
                            ctx.lineWidth = 1.6
                            ctx.lineJoin = "round"
                            ctx.beginPath()
                            ctx.moveTo(10, 2)
                            ctx.lineTo(17, 4.5)
                            ctx.lineTo(17, 10)
                            ctx.bezierCurveTo(17, 14, 14, 16.5, 10, 18)
                            ctx.bezierCurveTo(6, 16.5, 3, 14, 3, 10)
                            ctx.lineTo(3, 4.5)
                            ctx.closePath()
                            ctx.stroke()
                        }
                    }
                    AppLabel {
                        objectName: "tun-recovery-message"
                        width: parent.width - shield.width - 8
                        anchors.verticalCenter: parent.verticalCenter
                        text: banner.bannerModel.message
                        font.family: Theme.text.bodyMedium.font.family
                        font.pixelSize: Theme.text.bodyMedium.pixelSize
                        font.weight: 600
                        color: banner.ink
                        wrapMode: Text.Wrap
                        elide: Text.ElideNone
                    }
                }

                WrapRow {
                    objectName: "tun-recovery-buttons"
                    width: parent.width
                    spacing: 8
                    runSpacing: 4

                    AppButton {
                        objectName: "tun-recovery-retry"
                        kind: "tonal"
                        text: banner.bannerModel.reconnectLabel
                        onClicked: banner.bannerModel.reconnect()
                    }
                    AppButton {
                        objectName: "tun-recovery-repair"
                        kind: "text"
                        ink: banner.ink
                        text: banner.bannerModel.repairLabel
                        onClicked: banner.bannerModel.repair()
                    }
                    AppButton {
                        objectName: "tun-recovery-details"
                        kind: "text"
                        ink: banner.ink
                        visible: banner.bannerModel.hasDetails
                        text: banner.bannerModel.detailsLabel
                        onClicked: {
                            if (!banner.details)
                                banner.details = detailsDialog.createObject(banner)
                            banner.details.open()
                        }
                    }
                    AppButton {
                        objectName: "tun-recovery-dismiss"
                        kind: "text"
                        ink: banner.ink
                        text: banner.bannerModel.dismissLabel
                        onClicked: banner.bannerModel.dismiss()
                    }
                }
            }
        }
    }

    Component {
        id: detailsDialog

        AppDialog {
            id: details
            objectName: "tun-recovery-details-dialog"
            title: banner.bannerModel.detailsLabel

            contentItem: Flickable {
                implicitWidth: errorText.implicitWidth
                implicitHeight: Math.min(errorText.implicitHeight, 320 * Theme.uiScale)
                contentHeight: errorText.implicitHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                TextEdit {
                    id: errorText
                    objectName: "tun-recovery-details-text"
                    width: parent.width
                    readOnly: true
                    selectByMouse: true
                    selectByKeyboard: true
                    persistentSelection: true
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.Wrap
                    text: banner.bannerModel.errorText
                    font: Theme.text.bodyMedium.font
                    color: Theme.scheme.onSurfaceVariant
                    selectionColor: Colors.alpha(Theme.scheme.primary, 0.3)
                    selectedTextColor: Theme.scheme.onSurface
                }
            }

            buttons: [
                AppButton {
                    objectName: "tun-recovery-details-ok"
                    kind: "text"
                    text: banner.bannerModel.okLabel
                    onClicked: details.close()
                }
            ]
        }
    }
}
