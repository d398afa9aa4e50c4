import QtQuick
import Tarvel.App
import Tarvel.I18n
import Tarvel.Ui

// The licence page: the application's name and version, then every licence text registered at
// start-up, each under the packages it covers. The texts are shown as plain text.
Rectangle {
    id: page

    property string appName
    property string appVersion
    signal closeRequested()

    objectName: "settings-license-page"
    color: Theme.canvas

    LicenceList { id: licences }

    RoutesAppBar {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        title: Texts.settingsLicenses
        backName: "settings-license-back"
        onBackRequested: page.closeRequested()
    }

    ListView {
        id: list
        // No current item: the list would make its first row at once, in one go, as it completes.
        currentIndex: -1
        objectName: "settings-license-list"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        clip: true
        leftMargin: 24 * Theme.uiScale
        rightMargin: 24 * Theme.uiScale
        bottomMargin: 24 * Theme.uiScale
        spacing: 16 * Theme.uiScale
        model: licences.entries
        header: Column {
            width: ListView.view.width - ListView.view.leftMargin - ListView.view.rightMargin
            bottomPadding: 16 * Theme.uiScale
            AppLabel {
                objectName: "settings-license-app-name"
                width: parent.width
                text: page.appName
                font: Theme.text.headlineSmall.font
                color: Theme.scheme.onSurface
            }
            AppLabel {
                objectName: "settings-license-app-version"
                width: parent.width
                visible: text.length > 0
                text: page.appVersion
                font: Theme.text.bodyMedium.font
                color: Theme.scheme.onSurfaceVariant
            }
        }
        delegate: Column {
            required property var modelData
            required property int index
            objectName: "settings-license-" + index
            width: ListView.view.width - ListView.view.leftMargin - ListView.view.rightMargin
            spacing: 8 * Theme.uiScale
            AppLabel {
                objectName: parent.objectName + "-packages"
                width: parent.width
                text: modelData.packages
                wrapMode: Text.Wrap
                elide: Text.ElideNone
                font: Theme.text.titleSmall.font
                color: Theme.scheme.onSurface
            }
            AppLabel {
                objectName: parent.objectName + "-text"
                width: parent.width
                text: modelData.text
                wrapMode: Text.Wrap
                elide: Text.ElideNone
                font: Theme.text.bodySmall.font
                color: Theme.scheme.onSurfaceVariant
            }
        }
    }
}
