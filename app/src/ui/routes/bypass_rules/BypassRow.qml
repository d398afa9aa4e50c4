import QtQuick
import Tarvel.App
import Tarvel.I18n
import Tarvel.Ui

// One bypass rule: its value (and, in the advanced view, its core rule type), its switch and its
// delete button. A rule that is off is drawn at half opacity.
Item {
    id: row

    required property string ruleKey
    required property string value
    required property string kindLabel
    required property bool ruleEnabled
    required property int index
    property BypassViewModel viewModel
    property bool last: false

    objectName: "bypass-rule-" + ruleKey
    implicitHeight: Math.max(56 * Theme.uiScale, texts.implicitHeight + 16 * Theme.uiScale) + 1
    opacity: ruleEnabled ? 1 : 0.5

    Column {
        id: texts
        anchors.left: parent.left
        anchors.leftMargin: 16 * Theme.uiScale
        anchors.right: toggle.left
        anchors.rightMargin: 8 * Theme.uiScale
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2

        AppLabel {
            objectName: "bypass-rule-value-" + row.ruleKey
            width: parent.width
            maximumLineCount: 1
            text: row.value
            font: Theme.text.bodyLarge.font
        }
        AppLabel {
            objectName: "bypass-rule-kind-" + row.ruleKey
            width: parent.width
            visible: row.viewModel !== null && row.viewModel.advanced
            text: row.kindLabel
            color: Theme.scheme.onSurfaceVariant
            font: Theme.text.bodySmall.font
        }
    }

    AppSwitch {
        id: toggle
        objectName: "bypass-rule-switch-" + row.ruleKey
        anchors.right: remove.left
        anchors.rightMargin: 4 * Theme.uiScale
        anchors.verticalCenter: parent.verticalCenter
        value: row.ruleEnabled
        changeCallback: (on) => row.viewModel.toggle(row.ruleKey, on)
    }

    IconButton {
        id: remove
        objectName: "bypass-rule-delete-" + row.ruleKey
        anchors.right: parent.right
        anchors.rightMargin: 8 * Theme.uiScale
        anchors.verticalCenter: parent.verticalCenter
        contentItem: Item {
            BypassGlyph {
                anchors.centerIn: parent
                name: "delete"
                size: 20 * Theme.uiScale
                color: Theme.scheme.onSurfaceVariant
            }
        }
        Accessible.name: Texts.bypassDelete
        LazyToolTip {
            wanted: remove.hovered
            text: Texts.bypassDelete
        }
        onClicked: row.viewModel.remove(row.ruleKey)
    }

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        visible: !row.last
        color: Theme.divider
    }
}
