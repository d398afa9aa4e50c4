import QtQuick
import Tarvel.App
import Tarvel.Ui

// One installed application: its icon, its label (and its identifier when another label differs
// only in case), and the checkbox at the end. A tap anywhere on the row flips the checkbox.
Item {
    id: row

    property ExcludedAppsViewModel viewModel
    property string identifier
    property string label
    property bool ambiguous: false
    property bool checked: false

    implicitHeight: Math.max(56 * Theme.uiScale, texts.implicitHeight + 16 * Theme.uiScale)
    // Tab reaches the row and Space or Enter flips it, as a tap does.
    activeFocusOnTab: true
    Accessible.role: Accessible.CheckBox
    Accessible.name: label
    Accessible.checkable: true
    Accessible.checked: checked
    Accessible.focusable: true
    Accessible.focused: activeFocus
    Accessible.onPressAction: row.flip()
    Accessible.onToggleAction: row.flip()
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            event.accepted = true
            row.flip()
        }
    }

    function flip() {
        row.viewModel.setExcluded(row.identifier, !row.checked)
    }

    TapHandler {
        onTapped: row.flip()
    }
    HoverHandler { cursorShape: Qt.PointingHandCursor }

    Rectangle {
        objectName: "excluded-app-focus-" + row.identifier
        anchors.fill: parent
        anchors.margins: 2
        radius: 8 * Theme.uiScale
        color: "transparent"
        border.width: 2
        border.color: Theme.scheme.primary
        visible: row.activeFocus
    }

    ExcludedAppsAppIcon {
        id: icon
        objectName: "excluded-app-icon-" + row.identifier
        anchors.left: parent.left
        anchors.leftMargin: 16 * Theme.uiScale
        anchors.verticalCenter: parent.verticalCenter
        viewModel: row.viewModel
        identifier: row.identifier
    }
    Column {
        id: texts
        anchors.left: icon.right
        anchors.leftMargin: 16 * Theme.uiScale
        anchors.right: box.left
        anchors.rightMargin: 16 * Theme.uiScale
        anchors.verticalCenter: parent.verticalCenter

        AppLabel {
            objectName: "excluded-app-label-" + row.identifier
            width: parent.width
            maximumLineCount: 1
            text: row.label
            font: Theme.text.bodyLarge.font
        }
        AppLabel {
            objectName: "excluded-app-identifier-" + row.identifier
            width: parent.width
            visible: row.ambiguous
            maximumLineCount: 1
            text: row.identifier
            color: Theme.scheme.onSurfaceVariant
            font: Theme.text.bodySmall.font
        }
    }
    Rectangle {
        id: box
        objectName: "excluded-app-check-" + row.identifier
        anchors.right: parent.right
        anchors.rightMargin: 24 * Theme.uiScale
        anchors.verticalCenter: parent.verticalCenter
        width: 18 * Theme.uiScale
        height: width
        radius: 2 * Theme.uiScale
        color: row.checked ? Theme.scheme.primary : "transparent"
        border.width: row.checked ? 0 : 2
        border.color: Theme.scheme.onSurfaceVariant

        Icon {
            anchors.centerIn: parent
            visible: row.checked
            glyph: Icons.check
            size: 14 * Theme.uiScale
            color: Theme.scheme.onPrimary
        }
    }
}
