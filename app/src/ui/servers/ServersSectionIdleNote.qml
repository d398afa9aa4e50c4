import QtQuick
import Tarvel.App
import Tarvel.I18n
import Tarvel.Ui

// Under a section whose mode is not in force: a choice here does not count yet, and the button
// that switches to its mode (disabled while that switch runs).
Flow {
    id: note

    property string mode
    property string buttonKey
    // A ServersViewModel.
    property var viewModel: null

    spacing: 8

    AppLabel {
        objectName: "servers-section-note-" + note.mode
        width: Math.min(implicitWidth, note.width > 0 ? note.width : implicitWidth)
        text: Texts.serversSectionIdleNote
        wrapMode: Text.Wrap
        elide: Text.ElideNone
        font: Theme.text.bodySmall.font
        color: Theme.scheme.onSurfaceVariant
    }
    AppButton {
        objectName: note.buttonKey
        kind: "text"
        enabled: note.viewModel !== null && note.viewModel.switchingMode.length === 0
        text: Texts.serversSectionSwitch
        onClicked: note.viewModel.switchMode(note.mode)
    }
}
