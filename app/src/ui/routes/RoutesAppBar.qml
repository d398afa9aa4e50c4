import QtQuick
import Tarvel.I18n
import Tarvel.Ui

// The bar of a pushed routes page: back, the fitted title, then the page's actions.
Rectangle {
    id: bar

    property string title
    property string backName
    default property alias actions: actionRow.data

    signal backRequested()

    implicitHeight: 56 * Theme.uiScale
    color: Theme.canvas

    IconButton {
        id: back
        objectName: bar.backName
        anchors.left: parent.left
        anchors.leftMargin: 4 * Theme.uiScale
        anchors.verticalCenter: parent.verticalCenter
        glyph: Icons.close
        Accessible.name: Texts.captionClose
        onClicked: bar.backRequested()
    }
    FittedAppBarTitle {
        anchors.left: back.right
        anchors.leftMargin: 12 * Theme.uiScale
        anchors.right: actionRow.left
        anchors.rightMargin: 8 * Theme.uiScale
        anchors.verticalCenter: parent.verticalCenter
        title: bar.title
    }
    Row {
        id: actionRow
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4
    }
}
