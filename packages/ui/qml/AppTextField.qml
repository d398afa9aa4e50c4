import QtQuick
import QtQuick.Templates as T
import Tarvel.Ui

// A one-line text field: outlined, the primary colour while focused, plain text only.
T.TextField {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, 200 * Theme.uiScale)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)
    padding: 12 * Theme.uiScale
    leftPadding: 16 * Theme.uiScale
    rightPadding: 16 * Theme.uiScale
    font: Theme.text.bodyLarge.font
    color: Theme.scheme.onSurface
    selectionColor: Colors.alpha(Theme.scheme.primary, 0.32)
    selectedTextColor: Theme.scheme.onSurface
    placeholderTextColor: Theme.scheme.onSurfaceVariant
    verticalAlignment: TextInput.AlignVCenter

    AppLabel {
        x: control.leftPadding
        width: control.width - control.leftPadding - control.rightPadding
        height: control.height
        verticalAlignment: Text.AlignVCenter
        text: control.placeholderText
        font: control.font
        color: control.placeholderTextColor
        visible: !control.length && !control.preeditText
    }

    background: Rectangle {
        implicitHeight: 48 * Theme.uiScale
        radius: 12 * Theme.uiScale
        color: "transparent"
        border.width: control.activeFocus ? 2 : 1
        border.color: control.activeFocus ? Theme.scheme.primary : Theme.scheme.outline
    }
}
