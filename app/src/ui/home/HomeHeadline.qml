import QtQuick
import Tarvel.Ui

// The home screen's headline: a new text fades in over 260 ms while the old one fades out; a new
// colour for the same text takes effect at once.
Item {
    id: root

    property string text
    property color color: Theme.scheme.onSurface
    /// Which of the two slots holds the current text.
    property int current: 0

    implicitWidth: Math.max(slotA.implicitWidth, slotB.implicitWidth)
    implicitHeight: Math.max(slotA.implicitHeight, slotB.implicitHeight)
    Accessible.role: Accessible.Heading
    Accessible.name: text

    component Slot: AppLabel {
        width: root.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        elide: Text.ElideNone
        font.family: Theme.text.headlineSmall.font.family
        font.pixelSize: Theme.text.headlineSmall.pixelSize
        font.weight: 700
        Behavior on opacity { NumberAnimation { duration: 260 } }
    }

    Slot {
        id: slotA
        objectName: "home-headline-a"
        text: root.text
        color: root.color
    }
    Slot {
        id: slotB
        objectName: "home-headline-b"
        opacity: 0
    }

    onTextChanged: {
        const incoming = current === 0 ? slotB : slotA
        const outgoing = current === 0 ? slotA : slotB
        // The old text keeps its own words and colour while it fades.
        outgoing.text = outgoing.text
        outgoing.color = outgoing.color
        incoming.text = Qt.binding(() => root.text)
        incoming.color = Qt.binding(() => root.color)
        incoming.opacity = 1
        outgoing.opacity = 0
        current = 1 - current
    }
}
