import QtQuick
import QtQuick.Templates as T
import Tarvel.App
import Tarvel.I18n
import Tarvel.Ui

// The application's events and the core's live log in one list, newest first, under one level;
// copy what is shown, clear both. The page's view model lives as long as the page, and with it
// the core log's collection.
Rectangle {
    id: screen

    property LogsViewModel viewModel: RoutesContext.attached ? RoutesContext.logs(screen) : null
    readonly property var insets: ListInsets.clearingSystemBars(0, ListInsets.safeBottom, 8)

    signal closeRequested()

    objectName: "logsScreen"
    color: Theme.canvas

    RoutesAppBar {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        title: Texts.logsTitle
        backName: "logsBack"
        onBackRequested: screen.closeRequested()

        RoutesButton {
            id: copyButton
            objectName: "logsCopy"
            text: Texts.logsCopy
            drawnGlyph: CopyGlyph { objectName: "logsCopyGlyph" }
            enabled: screen.viewModel !== null && screen.viewModel.copyEnabled
            onClicked: {
                if (screen.viewModel.copyIsAChoice) {
                    if (copyMenu.opened)
                        copyMenu.close()
                    else
                        copyMenu.open()
                } else {
                    screen.viewModel.copy(true)
                }
            }

            T.Popup {
                id: copyMenu
                objectName: "logsCopyMenu"
                y: copyButton.height
                x: copyButton.width - width
                padding: 4
                closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutsideParent
                implicitWidth: Math.max(200, contentItem.implicitWidth + leftPadding + rightPadding)
                implicitHeight: contentItem.implicitHeight + topPadding + bottomPadding
                background: Rectangle {
                    radius: 8
                    color: Theme.scheme.surfaceContainer
                    border.width: 1
                    border.color: Theme.scheme.outlineVariant
                }
                contentItem: Column {
                    Repeater {
                        model: [
                            { name: "logsCopyEverything", label: Texts.logsCopyEverything, core: true },
                            { name: "logsCopyAppOnly", label: Texts.logsCopyAppOnly, core: false }
                        ]
                        delegate: T.ItemDelegate {
                            id: entry
                            required property var modelData
                            objectName: modelData.name
                            width: Math.max(implicitWidth, copyMenu.availableWidth)
                            implicitWidth: entryLabel.implicitWidth + 32
                            implicitHeight: 40
                            text: modelData.label
                            hoverEnabled: true
                            background: Ripple {
                                hovered: entry.hovered
                                pressed: entry.pressed
                                color: Theme.scheme.onSurface
                            }
                            contentItem: AppLabel {
                                id: entryLabel
                                leftPadding: 12
                                rightPadding: 12
                                verticalAlignment: Text.AlignVCenter
                                text: entry.text
                            }
                            onClicked: {
                                copyMenu.close()
                                screen.viewModel.copy(entry.modelData.core)
                            }
                        }
                    }
                }
            }
        }
        RoutesButton {
            objectName: "logsClear"
            // The bin.
            glyph: Icons.deleteForever
            glyphSize: 18
            text: Texts.logsClear
            enabled: screen.viewModel !== null && screen.viewModel.clearEnabled
            onClicked: screen.viewModel.clear()
        }
    }

    LogFilterBar {
        id: filterBar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: bar.bottom
        level: screen.viewModel ? screen.viewModel.filter : "info"
        onChosen: (level) => screen.viewModel.choose(level)
    }
    AppLabel {
        id: note
        objectName: "logsStoredNote"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: filterBar.bottom
        leftPadding: 16
        rightPadding: 16
        bottomPadding: 8
        visible: screen.viewModel !== null && screen.viewModel.noteShown
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        elide: Text.ElideNone
        text: Texts.logsStoredNote
        color: Theme.scheme.onSurfaceVariant
        font: Theme.text.bodySmall.font
    }
    Rectangle {
        id: divider
        anchors.left: parent.left
        anchors.right: parent.right
        // A hidden note takes no room.
        anchors.top: note.visible ? note.bottom : filterBar.bottom
        height: 1
        color: Theme.divider
    }

    ListView {
        id: list
        // No current item: the list would make its first row at once, in one go, as it completes.
        currentIndex: -1
        objectName: "logsList"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: divider.bottom
        anchors.bottom: parent.bottom
        visible: screen.viewModel !== null && screen.viewModel.listShown
        clip: true
        leftMargin: screen.insets.left
        rightMargin: screen.insets.right
        topMargin: screen.insets.top
        bottomMargin: screen.insets.bottom
        model: screen.viewModel ? screen.viewModel.entries : null
        delegate: LogRow {
            id: logRow
            width: ListView.view.width - ListView.view.leftMargin - ListView.view.rightMargin
            onContextMenuRequested: (position) => textMenu.openFor(logRow.textArea, position)
        }
    }
    // The usual context menu of selected text: Copy.
    AppMenu {
        id: textMenu
        objectName: "logsTextMenu"

        property Item area: null

        function openFor(area, position) {
            textMenu.area = area
            popup(area, position.x, position.y)
        }

        AppMenuItem {
            objectName: "logsTextCopy"
            text: Texts.logsCopy
            enabled: textMenu.area !== null && textMenu.area.selectedText.length > 0
            onTriggered: textMenu.area.copy()
        }
    }
    AppLabel {
        objectName: "logsEmpty"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: divider.bottom
        anchors.bottom: parent.bottom
        anchors.margins: 24
        visible: screen.viewModel !== null && !screen.viewModel.listShown
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.Wrap
        elide: Text.ElideNone
        text: screen.viewModel ? screen.viewModel.emptyText : ""
        color: Theme.onSurfaceDim
        font: Theme.text.bodyMedium.font
    }
}
