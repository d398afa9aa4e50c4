import QtQuick
import QtQuick.Window
import Tarvel.App
import Tarvel.I18n
import Tarvel.Ui

// The subscriptions destination: a header (title on wide windows, the QR scan where the host has
// a scanner, "Add"), then one card per stored subscription in stored order, or the empty state.
Rectangle {
    // Not `screen`: the controls below have a `screen` property of their own.
    id: subscriptionsScreen

    property SubscriptionsViewModel viewModel: SubscriptionsContext.attached ? SubscriptionsContext.screen(subscriptionsScreen) : null
    /// The window's width decides the layout, not the screen's.
    readonly property real windowWidth: Window.window ? Window.window.width : width
    readonly property bool wide: windowWidth >= 600
    readonly property var insets: ListInsets.clearingSystemBars(0, ListInsets.safeBottom, 8 * Theme.uiScale)
    readonly property SubscriptionCardActions actions: SubscriptionActionsContext.attached
                                                       ? SubscriptionActionsContext.actionsFor(subscriptionsScreen) : null

    objectName: "subscriptions-screen"
    color: Theme.canvas

    // The cards' times are read again when the screen comes into view and every minute while it is.
    Binding {
        target: subscriptionsScreen.viewModel
        property: "shown"
        value: subscriptionsScreen.visible
        when: subscriptionsScreen.viewModel !== null
    }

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
            visible: subscriptionsScreen.wide
            text: Texts.subscriptionsTitle
            font: Theme.text.titleLarge.font
            maximumLineCount: 1
            elide: Text.ElideRight
        }

        SubscriptionHeaderButtons {
            id: headerActions
            objectName: "subscriptions-header-actions"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            screen: subscriptionsScreen
        }
    }

    Column {
        objectName: "subscriptions-empty"
        anchors.centerIn: list
        width: Math.min(list.width - 48 * Theme.uiScale, 420 * Theme.uiScale)
        visible: subscriptionsScreen.viewModel === null || subscriptionsScreen.viewModel.empty
        spacing: 8 * Theme.uiScale
        Icon {
            anchors.horizontalCenter: parent.horizontalCenter
            glyph: Icons.cardList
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
        // No current item: the list would make its first row at once, in one go, as it completes.
        currentIndex: -1
        objectName: "subscriptions-list"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        visible: subscriptionsScreen.viewModel !== null && !subscriptionsScreen.viewModel.empty
        clip: true
        spacing: 12 * Theme.uiScale
        leftMargin: 24 * Theme.uiScale + subscriptionsScreen.insets.left
        rightMargin: 24 * Theme.uiScale + subscriptionsScreen.insets.right
        topMargin: subscriptionsScreen.insets.top
        bottomMargin: 16 * Theme.uiScale + subscriptionsScreen.insets.bottom
        boundsBehavior: Flickable.StopAtBounds
        model: subscriptionsScreen.viewModel ? subscriptionsScreen.viewModel.cards : null
        onContentYChanged: ShellScroll.report(contentY + topMargin)

        delegate: SubscriptionCard {
            width: ListView.view.width - ListView.view.leftMargin - ListView.view.rightMargin
            screen: subscriptionsScreen
            narrow: !subscriptionsScreen.wide
            onTapped: { if (subscriptionsScreen.actions) subscriptionsScreen.actions.tapCard(profileId) }
            onProviderPageRequested: (page) => { if (subscriptionsScreen.viewModel) subscriptionsScreen.viewModel.openProviderPage(page) }
        }
    }
}
