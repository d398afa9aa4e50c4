import QtQuick
import Tarvel.App
import Tarvel.I18n
import Tarvel.Ui

// The installed applications whose traffic goes around the VPN: the ones picked when the page
// opened on top (they stay there for the visit), the others below, a search over labels and
// paths and, where the host has them, system applications on demand. The page's view model lives
// as long as the page.
Rectangle {
    id: screen

    property ExcludedAppsViewModel viewModel: RoutesContext.attached ? RoutesContext.excludedApps(screen) : null
    readonly property var insets: ListInsets.clearingSystemBars(0, ListInsets.safeBottom, 8 * Theme.uiScale)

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

    objectName: "excludedAppsScreen"
    color: Theme.canvas

    RoutesAppBar {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        title: Texts.excludedAppsTitle
        backName: "excludedAppsBack"
        onBackRequested: screen.closeRequested()

        IconButton {
            id: clearButton
            objectName: "excluded-apps-clear"
            visible: screen.viewModel !== null && screen.viewModel.clearShown
            contentItem: Item {
                BypassGlyph {
                    anchors.centerIn: parent
                    name: "clearAll"
                    size: 20 * Theme.uiScale
                    color: Theme.scheme.onSurfaceVariant
                }
            }
            Accessible.name: Texts.excludedAppsClear
            LazyToolTip {
                wanted: clearButton.hovered
                text: Texts.excludedAppsClear
            }
            onClicked: screen.viewModel.clear()
        }
    }

    Column {
        id: head
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: bar.bottom
        spacing: 4 * Theme.uiScale

        RuleBypassNotice {
            objectName: "excluded-apps-notice"
            model: screen.viewModel ? screen.viewModel.routing : screen.idleRouting
            visible: screen.viewModel !== null && screen.viewModel.noticeShown && model.noticeKind !== "none"
        }
        AppLabel {
            objectName: "excluded-apps-explanation"
            width: parent.width
            leftPadding: 16 * Theme.uiScale
            rightPadding: 16 * Theme.uiScale
            wrapMode: Text.Wrap
            elide: Text.ElideNone
            text: Texts.excludedAppsExplanation
            font: Theme.text.bodySmall.font
        }
        Item {
            width: parent.width
            height: search.height + 8 * Theme.uiScale

            AppTextField {
                id: search
                objectName: "excluded-apps-search"
                x: 16 * Theme.uiScale
                y: 4 * Theme.uiScale
                width: parent.width - 32 * Theme.uiScale
                height: 40 * Theme.uiScale
                leftPadding: 40 * Theme.uiScale
                placeholderText: Texts.excludedAppsSearchHint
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
        Item {
            id: systemRow
            objectName: "excluded-apps-system"
            width: parent.width
            height: visible ? 40 * Theme.uiScale : 0
            visible: screen.viewModel !== null && screen.viewModel.systemRowShown

            TapHandler {
                onTapped: screen.viewModel.showSystem = !screen.viewModel.showSystem
            }
            AppLabel {
                anchors.left: parent.left
                anchors.leftMargin: 16 * Theme.uiScale
                anchors.right: systemSwitch.left
                anchors.verticalCenter: parent.verticalCenter
                text: Texts.excludedAppsShowSystem
                font: Theme.text.bodyMedium.font
            }
            AppSwitch {
                id: systemSwitch
                objectName: "excluded-apps-system-switch"
                anchors.right: parent.right
                anchors.rightMargin: 16 * Theme.uiScale
                anchors.verticalCenter: parent.verticalCenter
                value: screen.viewModel !== null && screen.viewModel.showSystem
                changeCallback: (on) => screen.viewModel.showSystem = on
            }
        }
        Rectangle {
            width: parent.width
            height: 1
            color: Theme.divider
        }
    }

    Item {
        id: body
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: head.bottom
        anchors.bottom: parent.bottom

        Item {
            objectName: "excluded-apps-loading"
            anchors.centerIn: parent
            width: 32 * Theme.uiScale
            height: width
            visible: screen.viewModel === null || screen.viewModel.loading

            Rectangle {
                anchors.fill: parent
                radius: width / 2
                color: "transparent"
                border.width: 3 * Theme.uiScale
                border.color: Colors.alpha(Theme.scheme.primary, 0.24)
            }
            Rectangle {
                width: 6 * Theme.uiScale
                height: width
                radius: width / 2
                x: (parent.width - width) / 2
                color: Theme.scheme.primary
            }
            RotationAnimation on rotation {
                running: parent.visible
                from: 0
                to: 360
                duration: 1000
                loops: Animation.Infinite
            }
        }

        AppLabel {
            objectName: "excluded-apps-none"
            anchors.fill: parent
            anchors.margins: 24 * Theme.uiScale
            visible: screen.viewModel !== null && screen.viewModel.noApps
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.Wrap
            elide: Text.ElideNone
            text: Texts.excludedAppsNone
            color: Theme.scheme.onSurfaceVariant
            font: Theme.text.bodyMedium.font
        }

        ListView {
            id: list
            // No current item: the list would make its first row at once, in one go, as it completes.
            currentIndex: -1
            objectName: "excluded-apps-list"
            anchors.fill: parent
            visible: screen.viewModel !== null && !screen.viewModel.loading && !screen.viewModel.noApps
            clip: true
            leftMargin: screen.insets.left
            rightMargin: screen.insets.right
            topMargin: screen.insets.top
            bottomMargin: screen.insets.bottom
            model: screen.viewModel ? screen.viewModel.entries : null
            delegate: Item {
                id: line
                required property bool heading
                required property string headingText
                required property bool emphasised
                required property string identifier
                required property string label
                required property bool ambiguous
                required property bool checked

                width: ListView.view.width - ListView.view.leftMargin - ListView.view.rightMargin
                height: heading ? sectionLabel.implicitHeight : appRow.implicitHeight

                ExcludedAppsSectionLabel {
                    id: sectionLabel
                    objectName: line.heading ? (line.emphasised ? "excluded-apps-picked-heading" : "excluded-apps-others-heading") : ""
                    width: parent.width
                    visible: line.heading
                    emphasised: line.emphasised
                    text: line.headingText
                }
                Loader {
                    id: appRow
                    width: parent.width
                    active: !line.heading
                    visible: active
                    sourceComponent: ExcludedAppsRow {
                        objectName: "excluded-app-" + line.identifier
                        viewModel: screen.viewModel
                        identifier: line.identifier
                        label: line.label
                        ambiguous: line.ambiguous
                        checked: line.checked
                    }
                }
            }
        }
    }
}
