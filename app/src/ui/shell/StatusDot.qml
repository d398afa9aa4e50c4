import QtQuick
import Tarvel.Ui

// The session's status dot: decoration only, hidden from accessibility.
Rectangle {
    property real s: Theme.uiScale
    width: 8 * s
    height: width
    radius: width / 2
    Accessible.ignored: true
}
