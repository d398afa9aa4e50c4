import QtQuick
import QtQuick.Templates as T
import Tarvel.Ui

// A compact round step button of the scale stepper, holding a minus or plus sign 18 units tall.
T.AbstractButton {
    id: control

    property string sign
    property string accessibleName

    implicitWidth: 32 * Theme.uiScale
    implicitHeight: 32 * Theme.uiScale
    hoverEnabled: true
    focusPolicy: Qt.TabFocus
    Accessible.name: accessibleName.length > 0 ? accessibleName : sign

    HoverHandler { cursorShape: Qt.PointingHandCursor }

    background: Ripple {
        radius: width / 2
        hovered: control.hovered
        pressed: control.pressed
        color: Theme.scheme.onSurfaceVariant
    }
    contentItem: AppLabel {
        text: control.sign
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        font.family: Theme.text.titleMedium.font.family
        font.pixelSize: 18 * Theme.uiScale
        color: Theme.scheme.onSurface
    }
}
