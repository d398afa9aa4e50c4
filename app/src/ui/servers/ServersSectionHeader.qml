import QtQuick
import Tarvel.App
import Tarvel.I18n
import Tarvel.Ui

// The title of a section (the groups of one routing mode): in the primary colour with the
// "active" badge while its mode is in force, else muted with a note to switch to it; while a
// change is not settled the current one says "Unconfirmed" and shows the feedback line.
Column {
    id: header

    property var entry: ({})
    // A ServersViewModel.
    property var viewModel: null

    spacing: 4 * Theme.uiScale

    Row {
        spacing: 8

        AppLabel {
            id: title
            objectName: "servers-section-title-" + header.entry.mode
            anchors.verticalCenter: parent.verticalCenter
            text: header.entry.title
            font.family: Theme.text.labelLarge.font.family
            font.pixelSize: Theme.text.labelLarge.font.pixelSize
            font.weight: Font.Bold
            font.letterSpacing: 0.8
            color: header.entry.current && header.entry.idle ? Theme.scheme.primary : Theme.scheme.onSurfaceVariant
        }
        Rectangle {
            id: badge
            objectName: "servers-section-active-" + header.entry.mode
            visible: header.entry.badge === "active"
            anchors.verticalCenter: parent.verticalCenter
            width: badgeText.implicitWidth + 16
            height: badgeText.implicitHeight + 4
            radius: height / 2
            color: Theme.brand.power

            AppLabel {
                id: badgeText
                objectName: "servers-section-active-text-" + header.entry.mode
                anchors.centerIn: parent
                text: Texts.serversSectionActive
                font.family: Theme.text.labelSmall.font.family
                font.pixelSize: Theme.text.labelSmall.font.pixelSize
                font.weight: Font.Bold
                color: header.viewModel ? header.viewModel.activeBadgeInk(Theme.brand.power) : "black"
            }
        }
        AppLabel {
            objectName: "servers-section-unconfirmed-" + header.entry.mode
            visible: header.entry.badge === "unconfirmed"
            anchors.verticalCenter: parent.verticalCenter
            text: Texts.serversSectionUnconfirmed
            font: Theme.text.bodySmall.font
            color: Theme.scheme.onSurfaceVariant
        }
    }

    ServersSectionIdleNote {
        width: header.width
        visible: header.entry.showNote === true
        mode: header.entry.mode
        buttonKey: header.entry.noteKey
        viewModel: header.viewModel
    }

    RoutingModeFeedback {
        objectName: "servers-section-feedback-" + header.entry.mode
        width: header.width
        visible: header.entry.showFeedback === true
        model: header.viewModel.routing
    }
}
