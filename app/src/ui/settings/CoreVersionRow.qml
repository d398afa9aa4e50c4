import QtQuick
import Tarvel.I18n
import Tarvel.Ui

// One core version: its text, the channel (with " · ✓" for a local copy), and "active" for the
// version in use or a Select button for the others.
Item {
    id: row

    // { version, subtitle, active }
    property var option: ({})
    signal chosen()

    objectName: "core-version-row-" + (option.version || "")
    implicitHeight: Math.max(texts.implicitHeight, trailing.implicitHeight) + 16 * Theme.uiScale
    height: implicitHeight

    Column {
        id: texts
        anchors.left: parent.left
        anchors.right: trailing.left
        anchors.rightMargin: 12 * Theme.uiScale
        anchors.verticalCenter: parent.verticalCenter
        AppLabel {
            width: parent.width
            text: row.option.version || ""
            font: Theme.text.bodyLarge.font
            color: Theme.scheme.onSurface
        }
        AppLabel {
            objectName: row.objectName + "-subtitle"
            width: parent.width
            text: row.option.subtitle || ""
            font: Theme.text.bodySmall.font
            color: Theme.scheme.onSurfaceVariant
        }
    }

    Item {
        id: trailing
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        implicitWidth: row.option.active ? activeWord.implicitWidth : select.implicitWidth
        implicitHeight: row.option.active ? activeWord.implicitHeight : select.implicitHeight
        width: implicitWidth
        height: implicitHeight

        AppLabel {
            id: activeWord
            objectName: row.objectName + "-active"
            visible: row.option.active === true
            text: Texts.settingsCoreActive
            font: Theme.text.labelLarge.font
            color: Theme.scheme.primary
        }
        AppButton {
            id: select
            objectName: row.objectName + "-select"
            visible: row.option.active !== true
            kind: "text"
            text: Texts.settingsSelect
            onClicked: row.chosen()
        }
    }
}
