import QtQuick
import Tarvel.Ui

// A settings row whose control is a switch showing the row's value; a toggle goes to the view
// model, and the switch follows the value that comes back.
SettingsTile {
    id: tile

    AppSwitch {
        objectName: tile.key
        value: tile.row ? tile.row.checked : false
        changeCallback: (on) => tile.viewModel.setSwitch(tile.key, on)
        // The switch has no text of its own: it is named by its row.
        Accessible.name: tile.title
    }
}
