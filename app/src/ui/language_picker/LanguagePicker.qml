import QtQuick
import QtQuick.Templates as T
import Tarvel.App
import Tarvel.Ui

// The interface language: a pill showing the language in force; its menu lists English and
// Russian in their own names. Choosing one publishes and saves it (the same one again too).
Item {
    id: picker

    property LanguagePickerModel pickerModel: ShellContext.languages
    readonly property real s: Theme.uiScale
    readonly property alias menuOpen: menu.visible

    objectName: "language-picker"
    implicitWidth: trigger.implicitWidth
    implicitHeight: trigger.implicitHeight

    PillSelectShell {
        id: trigger
        objectName: "language-picker-trigger"
        accessibleName: content.label
        onTapped: menu.visible ? menu.close() : menu.open()

        PillSelectTriggerContent {
            id: content
            label: picker.pickerModel ? picker.pickerModel.currentLabel : "English"
        }
    }

    T.Popup {
        id: menu
        objectName: "language-picker-menu"
        y: trigger.height + 4
        padding: 0
        // A press on the trigger is not outside: the trigger's own tap closes the menu, where a
        // close on the press would let the tap open it again.
        closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutsideParent
        width: Math.min(280, Math.max(trigger.width, options.implicitWidth))
        height: Math.min(320 * picker.s, options.implicitHeight)
        clip: true
        background: Rectangle {
            color: Theme.scheme.surface
            radius: 12
            border.color: Theme.divider
        }
        contentItem: Column {
            id: options
            Repeater {
                model: picker.pickerModel ? picker.pickerModel.labels : ["English"]
                delegate: Item {
                    id: option
                    required property string modelData
                    required property int index
                    objectName: "language-option-" + index
                    width: Math.max(options.width, label.implicitWidth + 32 * picker.s)
                    implicitWidth: label.implicitWidth + 32 * picker.s
                    height: label.implicitHeight + 16 * picker.s

                    Text {
                        id: label
                        x: 16 * picker.s
                        anchors.verticalCenter: parent.verticalCenter
                        text: option.modelData
                        textFormat: Text.PlainText
                        color: Theme.scheme.onSurface
                        font.pixelSize: Theme.text.bodyMedium.pixelSize
                        font.weight: 600
                    }
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: {
                            if (picker.pickerModel)
                                picker.pickerModel.choose(option.index)
                            menu.close()
                        }
                    }
                }
            }
        }
    }
}
