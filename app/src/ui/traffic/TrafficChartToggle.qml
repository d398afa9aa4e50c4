import QtQuick
import Tarvel.Ui

// The button that shows or hides the traffic chart; a toggle whose state is the chart's visibility.
Rectangle {
    id: toggle

    property bool checked: false
    property string text
    signal toggled()
    readonly property real s: Theme.uiScale
    readonly property color muted: Theme.scheme.onSurfaceVariant !== undefined ? Theme.scheme.onSurfaceVariant
                                                                               : Theme.scheme.onSurface
    readonly property color ink: checked ? Theme.scheme.onSurface : muted

    objectName: "home-traffic-chart-toggle"
    implicitWidth: 28 * s + icon.width + 8 * s + label.implicitWidth
    implicitHeight: Math.max(52 * s, Math.max(icon.height, label.implicitHeight) + 20 * s)
    radius: 16
    color: checked ? Qt.rgba(Theme.scheme.primary.r, Theme.scheme.primary.g, Theme.scheme.primary.b, 0.12)
                   : Theme.surfaces.track
    border.width: activeFocus ? 2 : 1
    border.color: activeFocus ? Theme.scheme.primary
                : checked ? Qt.rgba(Theme.scheme.primary.r, Theme.scheme.primary.g, Theme.scheme.primary.b, 0.35)
                          : Theme.surfaces.hairlineStrong
    Behavior on color { ColorAnimation { duration: 200 } }

    Accessible.role: Accessible.Button
    Accessible.checkable: true
    Accessible.checked: checked
    Accessible.name: text
    Accessible.onPressAction: toggle.toggled()
    Accessible.onToggleAction: toggle.toggled()
    // Tab reaches the toggle and Space or Enter flips it, as a tap does.
    activeFocusOnTab: true
    Accessible.focusable: true
    Accessible.focused: activeFocus
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            event.accepted = true
            toggle.toggled()
        }
    }

    // A line-chart mark.
    Canvas {
        id: icon
        anchors.verticalCenter: parent.verticalCenter
        x: 14 * toggle.s
        width: 22 * toggle.s
        height: 22 * toggle.s
        opacity: toggle.checked ? 1 : 0.85
        property color ink: toggle.ink
        onInkChanged: requestPaint()
        onWidthChanged: requestPaint()
        onPaint: {
            const ctx = getContext("2d")
            const u = width / 22
            ctx.reset()
            ctx.strokeStyle = ink
            ctx.lineWidth = 1.8 * u
            ctx.lineCap = "round"
            ctx.lineJoin = "round"
            ctx.beginPath()
            ctx.moveTo(3 * u, 17 * u)
            ctx.lineTo(8 * u, 11 * u)
            ctx.lineTo(12 * u, 14 * u)
            ctx.lineTo(19 * u, 5 * u)
            ctx.stroke()
        }
    }
    Text {
        id: label
        objectName: "home-traffic-chart-toggle-text"
        anchors.verticalCenter: parent.verticalCenter
        x: icon.x + icon.width + 8 * toggle.s
        width: Math.max(0, Math.min(implicitWidth, toggle.width - x - 14 * toggle.s))
        text: toggle.text
        textFormat: Text.PlainText
        font.pixelSize: Theme.text.labelLarge.pixelSize
        font.weight: 600
        elide: Text.ElideRight
        maximumLineCount: 1
        color: toggle.ink
    }

    HoverHandler { id: hover }
    MouseArea {
        anchors.fill: parent
        onClicked: toggle.toggled()
    }
    LazyToolTip {
        wanted: hover.hovered
        text: toggle.text
    }
}
