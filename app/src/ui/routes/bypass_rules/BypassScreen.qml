import QtQuick
import Tarvel.App
import Tarvel.I18n
import Tarvel.Ui

// The sites and addresses that go around the VPN: the list with its search (from 9 rules on),
// switches and delete buttons, the add field at the bottom, and in the advanced view a menu to
// paste a list, add one entry as a chosen kind or clear everything. The page's view model lives
// as long as the page.
Rectangle {
    id: screen

    property BypassViewModel viewModel: RoutesContext.attached ? RoutesContext.bypass(screen) : null
    readonly property bool advanced: viewModel !== null && viewModel.advanced

    // What the routing notice shows once the page's model has gone (the page is closing).
    readonly property QtObject idleRouting: QtObject {
        readonly property string noticeKind: "none"
        readonly property string noticeText: ""
        readonly property string noticeActionLabel: ""
        readonly property string feedbackText: ""
        readonly property bool retryShown: false
        readonly property bool modeLoaded: false
        readonly property string retryLabel: ""
    }

    signal closeRequested()

    function pasteList() {
        screen.viewModel.pasteList(pasteSheet.createObject(screen))
    }
    function addAsType() {
        screen.viewModel.addAsType(typeDialog.createObject(screen))
    }
    function clearAll() {
        screen.viewModel.clearAll(clearDialog.createObject(screen))
    }

    objectName: "bypassScreen"
    color: Theme.canvas

    Component {
        id: pasteSheet
        PasteListSheet {}
    }
    Component {
        id: typeDialog
        AddAsTypeDialog {}
    }
    Component {
        id: clearDialog
        AppDialog {
            id: confirm
            objectName: "bypass-clear-dialog"
            AppLabel {
                objectName: "bypass-clear-question"
                width: Math.min(implicitWidth, 360 * Theme.uiScale)
                wrapMode: Text.Wrap
                elide: Text.ElideNone
                text: Texts.bypassClearConfirm
                font: Theme.text.bodyMedium.font
                color: Theme.scheme.onSurfaceVariant
            }
            buttons: [
                AppButton {
                    objectName: "bypass-clear-cancel"
                    kind: "text"
                    text: Texts.bypassCancel
                    onClicked: { confirm.outcome = false; confirm.close() }
                },
                AppButton {
                    objectName: "bypass-clear-confirm"
                    text: Texts.bypassClearAction
                    onClicked: { confirm.outcome = true; confirm.close() }
                }
            ]
        }
    }

    RoutesAppBar {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        title: Texts.bypassTitle
        backName: "bypassBack"
        onBackRequested: screen.closeRequested()

        IconButton {
            id: menuButton
            objectName: "bypass-menu"
            visible: screen.advanced
            contentItem: Item {
                BypassGlyph {
                    anchors.centerIn: parent
                    name: "more"
                    size: 20 * Theme.uiScale
                    color: Theme.scheme.onSurfaceVariant
                }
            }
            Accessible.name: Texts.bypassMenuTooltip
            onClicked: menu.opened ? menu.close() : menu.popup(menuButton, 0, menuButton.height)

            AppMenu {
                id: menu
                objectName: "bypass-menu-popup"
                AppMenuItem {
                    objectName: "bypass-menu-paste"
                    text: Texts.bypassMenuPaste
                    onTriggered: screen.pasteList()
                }
                AppMenuItem {
                    objectName: "bypass-menu-type"
                    text: Texts.bypassMenuAddAsType
                    onTriggered: screen.addAsType()
                }
                AppMenuItem {
                    objectName: "bypass-menu-clear"
                    visible: screen.viewModel !== null && !screen.viewModel.empty
                    height: visible ? implicitHeight : 0
                    text: Texts.bypassMenuClearAll
                    onTriggered: screen.clearAll()
                }
            }
        }
    }

    Column {
        id: head
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: bar.bottom

        AppLabel {
            objectName: "bypass-lead"
            width: parent.width
            leftPadding: 16 * Theme.uiScale
            rightPadding: 16 * Theme.uiScale
            bottomPadding: 4 * Theme.uiScale
            wrapMode: Text.Wrap
            elide: Text.ElideNone
            text: Texts.bypassLead
            color: Theme.scheme.onSurfaceVariant
            font: Theme.text.bodySmall.font
        }
        RuleBypassNotice {
            objectName: "bypass-notice"
            model: screen.viewModel ? screen.viewModel.routing : screen.idleRouting
        }
        Item {
            width: parent.width
            height: visible ? search.height + 8 * Theme.uiScale : 0
            visible: screen.viewModel !== null && screen.viewModel.searchShown

            AppTextField {
                id: search
                objectName: "bypass-search"
                x: 16 * Theme.uiScale
                y: 4 * Theme.uiScale
                width: parent.width - 32 * Theme.uiScale
                height: 40 * Theme.uiScale
                leftPadding: 40 * Theme.uiScale
                placeholderText: Texts.bypassSearchHint
                text: screen.viewModel ? screen.viewModel.searchText : ""
                onTextEdited: screen.viewModel.searchText = text

                BypassGlyph {
                    x: 12 * Theme.uiScale
                    anchors.verticalCenter: parent.verticalCenter
                    name: "search"
                    size: 18 * Theme.uiScale
                    color: Theme.scheme.onSurfaceVariant
                }
            }
        }
    }

    ListView {
        id: list
        // No current item: the list would make its first row at once, in one go, as it completes.
        currentIndex: -1
        objectName: "bypass-list"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: head.bottom
        anchors.bottom: count.top
        visible: screen.viewModel !== null && !screen.viewModel.empty
        clip: true
        model: screen.viewModel ? screen.viewModel.rows : null
        delegate: BypassRow {
            width: ListView.view.width
            viewModel: screen.viewModel
            last: index === ListView.view.count - 1
        }
    }

    BypassEmptyState {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: head.bottom
        anchors.bottom: count.top
        visible: screen.viewModel !== null && screen.viewModel.empty
        advanced: screen.advanced
        onPasteRequested: screen.pasteList()
    }

    Item {
        id: count
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: addBar.top
        visible: screen.viewModel !== null && !screen.viewModel.empty
        height: visible ? countLine.implicitHeight : 0

        AppLabel {
            id: countLine
            objectName: "bypass-count"
            width: parent.width
            leftPadding: 16 * Theme.uiScale
            rightPadding: 16 * Theme.uiScale
            topPadding: 4 * Theme.uiScale
            bottomPadding: 4 * Theme.uiScale
            text: screen.viewModel ? screen.viewModel.countLine : ""
            color: Theme.scheme.onSurfaceVariant
            font: Theme.text.bodySmall.font
        }
    }

    // Kept above an on-screen keyboard; on a desktop nothing covers it.
    Rectangle {
        id: addBar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.bottomMargin: ListInsets.dockedBottom
        height: addColumn.implicitHeight + 16 * Theme.uiScale
        color: Theme.canvas

        Column {
            id: addColumn
            anchors.left: parent.left
            anchors.leftMargin: 16 * Theme.uiScale
            anchors.right: addButton.left
            anchors.rightMargin: 8 * Theme.uiScale
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2

            AppLabel {
                text: Texts.bypassAddLabel
                color: Theme.scheme.onSurfaceVariant
                font: Theme.text.labelSmall.font
            }
            AppTextField {
                id: addField
                objectName: "bypass-add-field"
                width: parent.width
                height: 40 * Theme.uiScale
                placeholderText: Texts.bypassAddHint
                readOnly: screen.viewModel === null || screen.viewModel.adding
                text: screen.viewModel ? screen.viewModel.addText : ""
                onTextEdited: screen.viewModel.addText = text
                onAccepted: screen.viewModel.submitAdd()
                Accessible.name: Texts.bypassAddLabel
            }
        }
        AppButton {
            id: addButton
            objectName: "bypass-add-button"
            anchors.right: parent.right
            anchors.rightMargin: 16 * Theme.uiScale
            anchors.bottom: addColumn.bottom
            text: Texts.bypassAdd
            enabled: screen.viewModel !== null && !screen.viewModel.adding
            onClicked: screen.viewModel.submitAdd()
        }
    }
}
