import QtQuick
import Tarvel.App
import Tarvel.I18n
import Tarvel.Ui

// The subscriptions header's end: the QR scan button where the host has a camera scanner, and
// "Add".
Row {
    id: header

    /// The subscriptions screen these buttons act on.
    property Item screen: null
    readonly property SubscriptionCardActions actions: SubscriptionActionsContext.attached && screen
                                                        ? SubscriptionActionsContext.actionsFor(screen) : null

    spacing: 8 * Theme.uiScale

    IconButton {
        id: scan
        objectName: "subs-scan-qr"
        anchors.verticalCenter: parent.verticalCenter
        visible: header.actions !== null && header.actions.supportsQrScan
        glyph: Icons.qrCode
        Accessible.name: Texts.subscriptionsScanQr
        onClicked: header.actions.scan()
        LazyToolTip {
            objectName: "subs-scan-qr-tooltip"
            wanted: scan.hovered
            text: Texts.subscriptionsScanQr
        }
    }
    AppButton {
        objectName: "subs-add"
        anchors.verticalCenter: parent.verticalCenter
        kind: "filled"
        glyph: "+"
        text: Texts.subscriptionsAdd
        enabled: header.actions !== null
        onClicked: header.actions.add()
    }
}
