import QtQuick
import Tarvel.App
import Tarvel.Ui

// The narrow form's bottom bar: settings, subscriptions and home from the left (home at the
// right edge), each an equal share of the width. A tap on home first counts a hero tap.
Item {
    id: bar

    required property ShellModel shellModel
    readonly property real s: Theme.uiScale

    implicitHeight: 64 * s

    Row {
        anchors.fill: parent

        Repeater {
            model: bar.shellModel.destinations.slice().reverse()
            delegate: NavCell {
                required property var modelData
                width: bar.width / 3
                height: bar.height
                navId: modelData.id
                icon: modelData.icon
                label: modelData.label
                selected: bar.shellModel.selectedId === modelData.id
                onTapped: {
                    if (modelData.id === "home")
                        bar.shellModel.registerHomeTap()
                    bar.shellModel.select(["home", "subscriptions", "settings"].indexOf(modelData.id))
                }
            }
        }
    }
}
