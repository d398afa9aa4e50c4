import QtQuick
import QtQuick.Window
import QtQuick.Controls
import Tarvel.App
import Tarvel.I18n
import Tarvel.Ui

// The subscriptions destination: a header (title on wide windows, the QR scan where the host has
// a scanner, "Add"), then one card per stored subscription in stored order, or the empty state.
// The header's actions go into `headerActions`; "Add" and the scan are `addRequested()` and
// `scanRequested()`, a card's tap `cardTapped(id)`.
Rectangle {
    id: screen

    property SubscriptionsViewModel viewModel: SubscriptionsContext.attached ? SubscriptionsContext.screen(screen) : null
    /// The window's width decides the layout, not the screen's.
    readonly property real windowWidth: Window.window ? Window.window.width : width
    readonly property bool wide: windowWidth >= 600
    readonly property var insets: ListInsets.of(0, 8 * Theme.uiScale)
    property alias headerActions: headerActions

    signal addRequested()
    signal scanRequested()
    signal cardTapped(string profileId)

    objectName: "subscriptions-screen"
    color: Theme.canvas

    Item {
        id: header
        objectName: "subscriptions-header"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.leftMargin: 24 * Theme.uiScale
        anchors.rightMargin: 24 * Theme.uiScale
        height: Math.max(64 * Theme.uiScale, headerActions.implicitHeight + 16 * Theme.uiScale)

        AppLabel {
            objectName: "subscriptions-title"
            anchors.left: parent.left
            anchors.right: headerActions.left
            anchors.rightMargin: 12 * Theme.uiScale
            anchors.verticalCenter: parent.verticalCenter
            visible: screen.wide
            text: Texts.subscriptionsTitle
            font: Theme.text.titleLarge.font
            maximumLineCount: 1
            elide: Text.ElideRight
        }

        Row {
            id: headerActions
            objectName: "subscriptions-header-actions"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8 * Theme.uiScale

            IconButton {
                objectName: "subs-scan-qr"
                anchors.verticalCenter: parent.verticalCenter
                visible: screen.viewModel !== null && screen.viewModel.scanShown
                glyph: "\u25A6"
                ToolTip.text: Texts.subscriptionsScanQr
                ToolTip.visible: hovered
                ToolTip.delay: 600
                onClicked: screen.scanRequested()
            }
            AppButton {
                objectName: "subscriptions-add"
                anchors.verticalCenter: parent.verticalCenter
                kind: "filled"
                glyph: "+"
                text: Texts.subscriptionsAdd
                onClicked: screen.addRequested()
            }
        }
    }

    Column {
        objectName: "subscriptions-empty"
        anchors.centerIn: list
        width: Math.min(list.width - 48 * Theme.uiScale, 420 * Theme.uiScale)
        visible: screen.viewModel === null || screen.viewModel.empty
        spacing: 8 * Theme.uiScale
        Icon {
            anchors.horizontalCenter: parent.horizontalCenter
            glyph: "\uEF36"
            size: 40 * Theme.uiScale
            color: Theme.scheme.onSurfaceVariant
        }
        AppLabel {
            objectName: "subscriptions-empty-title"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: Texts.subscriptionsEmptyTitle
            font: Theme.text.titleMedium.font
            wrapMode: Text.Wrap
            elide: Text.ElideNone
        }
        AppLabel {
            objectName: "subscriptions-empty-line"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: Texts.subscriptionsEmptyLine
            color: Theme.scheme.onSurfaceVariant
            wrapMode: Text.Wrap
            elide: Text.ElideNone
        }
    }

    ListView {
        id: list
        objectName: "subscriptions-list"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        visible: screen.viewModel !== null && !screen.viewModel.empty
        clip: true
        spacing: 12 * Theme.uiScale
        leftMargin: 24 * Theme.uiScale + screen.insets.left
        rightMargin: 24 * Theme.uiScale + screen.insets.right
        topMargin: screen.insets.top
        bottomMargin: 16 * Theme.uiScale + screen.insets.bottom
        boundsBehavior: Flickable.StopAtBounds
        model: screen.viewModel ? screen.viewModel.cards : null
        onContentYChanged: ShellScroll.report(contentY + topMargin)

        delegate: SubscriptionCard {
            width: ListView.view.width - ListView.view.leftMargin - ListView.view.rightMargin
            narrow: !screen.wide
            onTapped: screen.cardTapped(profileId)
            onProviderPageRequested: (page) => { if (screen.viewModel) screen.viewModel.openProviderPage(screen, page) }
        }
    }
}
