import QtQuick
import Tarvel.Ui

// The pill-shaped track of the settings controls: its content inset on every side.
Rectangle {
    id: track

    default property alias content: holder.data
    readonly property real inset: SettingsControlMetrics.outerInset

    implicitWidth: holder.childrenRect.width + 2 * inset
    implicitHeight: holder.childrenRect.height + 2 * inset
    radius: Math.min(999, height / 2)
    color: Theme.surfaces.track
    border.width: 1
    border.color: Theme.surfaces.hairlineStrong

    Item {
        id: holder
        x: track.inset
        y: track.inset
        width: track.width - 2 * track.inset
        height: track.height - 2 * track.inset
    }
}
