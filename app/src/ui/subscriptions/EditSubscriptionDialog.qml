import QtQuick
import Tarvel.App
import Tarvel.I18n
import Tarvel.Ui

// Edits a subscription's name, address and automatic-update interval. The outcome on "Save" is
// { interval, name, url } with the texts as typed (interval null for manual); none on "Cancel"
// or a dismissal. Nothing is stored before "Save".
AppDialog {
    id: dialog

    property string name
    property string link
    /// The chosen interval in hours, null for manual; starts as the stored one.
    property var interval: null
    /// The label of the chosen interval.
    property string intervalText
    /// The menu's entries in order: { hours, label, other } (other: in the "Other…" submenu).
    property var choices: []

    function choose(choice) {
        dialog.interval = choice.hours === undefined ? null : choice.hours
        dialog.intervalText = choice.label
        intervalMenu.close()
    }
    function mainChoices() { return dialog.choices.filter(c => !c.other) }
    function otherChoices() { return dialog.choices.filter(c => c.other) }
    function keyOf(choice) {
        return "subscription-edit-interval-" + (choice.hours === null || choice.hours === undefined ? "manual" : choice.hours)
    }

    objectName: "subscription-edit"
    title: Texts.subEditTitle

    contentItem: Flickable {
        id: scroller
        implicitWidth: 380
        implicitHeight: Math.min(form.implicitHeight,
                                 dialog.parent ? Math.max(120, dialog.parent.height - 220) : form.implicitHeight)
        contentWidth: width
        contentHeight: form.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: form
            width: scroller.width
            spacing: 0

            AppLabel {
                text: Texts.subEditNameLabel
                font: Theme.text.bodySmall.font
                color: Theme.scheme.onSurfaceVariant
                bottomPadding: 4
            }
            AppTextField {
                id: nameField
                objectName: "subscription-edit-name"
                width: parent.width
                text: dialog.name
            }
            Item { width: 1; height: 12 }
            AppLabel {
                text: Texts.subLinkLabel
                font: Theme.text.bodySmall.font
                color: Theme.scheme.onSurfaceVariant
                bottomPadding: 4
            }
            AppTextField {
                id: linkField
                objectName: "subscription-edit-link"
                width: parent.width
                text: dialog.link
                inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
            }
            Item { width: 1; height: 12 }
            AppLabel {
                text: Texts.subEditIntervalLabel
                font: Theme.text.bodySmall.font
                color: Theme.scheme.onSurfaceVariant
                bottomPadding: 4
            }
            Rectangle {
                id: selector
                objectName: "subscription-edit-interval"
                width: parent.width
                height: 48 * Theme.uiScale
                radius: 12 * Theme.uiScale
                color: "transparent"
                border.width: intervalMenu.visible || activeFocus ? 2 : 1
                border.color: intervalMenu.visible || activeFocus ? Theme.scheme.primary : Theme.scheme.outline
                // Tab reaches the selector and Space or Enter opens its menu, as a tap does.
                activeFocusOnTab: true
                Accessible.role: Accessible.ComboBox
                Accessible.name: Texts.subEditIntervalLabel
                Accessible.description: dialog.intervalText
                Accessible.focusable: true
                Accessible.focused: activeFocus
                Accessible.onPressAction: selector.toggleMenu()
                Keys.onPressed: (event) => {
                    if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                        event.accepted = true
                        selector.toggleMenu()
                    }
                }

                function toggleMenu() {
                    if (intervalMenu.visible)
                        intervalMenu.close()
                    else
                        intervalMenu.popup(selector, 0, selector.height)
                }

                AppLabel {
                    objectName: "subscription-edit-interval-text"
                    anchors.left: parent.left
                    anchors.leftMargin: 16 * Theme.uiScale
                    anchors.right: arrow.left
                    anchors.rightMargin: 8 * Theme.uiScale
                    anchors.verticalCenter: parent.verticalCenter
                    text: dialog.intervalText
                    font: Theme.text.bodyLarge.font
                }
                Icon {
                    id: arrow
                    anchors.right: parent.right
                    anchors.rightMargin: 12 * Theme.uiScale
                    anchors.verticalCenter: parent.verticalCenter
                    glyph: Icons.chevronDown
                    size: 18 * Theme.uiScale
                }
                TapHandler {
                    onTapped: selector.toggleMenu()
                }

                AppMenu {
                    id: intervalMenu
                    objectName: "subscription-edit-interval-menu"
                    width: selector.width
                    delegate: AppMenuItem { objectName: subMenu ? "subscription-edit-interval-other" : "" }

                    Instantiator {
                        model: dialog.mainChoices()
                        delegate: AppMenuItem {
                            required property var modelData
                            objectName: dialog.keyOf(modelData)
                            text: modelData.label
                            height: 48 * Theme.uiScale
                            onTriggered: dialog.choose(modelData)
                        }
                        onObjectAdded: (index, object) => intervalMenu.insertItem(index, object)
                        onObjectRemoved: (index, object) => intervalMenu.removeItem(object)
                    }
                    AppMenu {
                        id: otherMenu
                        objectName: "subscription-edit-interval-other-menu"
                        title: Texts.subEditIntervalOther

                        Instantiator {
                            model: dialog.otherChoices()
                            delegate: AppMenuItem {
                                required property var modelData
                                objectName: dialog.keyOf(modelData)
                                text: modelData.label
                                height: 48 * Theme.uiScale
                                onTriggered: dialog.choose(modelData)
                            }
                            onObjectAdded: (index, object) => otherMenu.insertItem(index, object)
                            onObjectRemoved: (index, object) => otherMenu.removeItem(object)
                        }
                    }
                }
            }
        }
    }

    buttons: [
        AppButton {
            objectName: "subscription-edit-cancel"
            kind: "text"
            text: Texts.subDialogCancel
            onClicked: dialog.close()
        },
        AppButton {
            objectName: "subscription-edit-save"
            kind: "filled"
            text: Texts.subEditSave
            onClicked: {
                dialog.outcome = { interval: dialog.interval, name: nameField.text, url: linkField.text }
                dialog.close()
            }
        }
    ]
}
