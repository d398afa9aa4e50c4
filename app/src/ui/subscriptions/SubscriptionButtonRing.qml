import QtQuick
import Tarvel.Ui

// A small spinning progress ring: three quarters of a circle in the primary colour.
Canvas {
    id: ring

    property real stroke: 2
    property color color: Theme.scheme.primary

    width: 16 * Theme.uiScale
    height: 16 * Theme.uiScale
    onColorChanged: requestPaint()
    onWidthChanged: requestPaint()
    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        ctx.lineWidth = ring.stroke
        ctx.strokeStyle = ring.color
        ctx.lineCap = "round"
        ctx.beginPath()
        const r = Math.min(width, height) / 2 - ring.stroke / 2
        ctx.arc(width / 2, height / 2, r, 0, Math.PI * 1.5)
        ctx.stroke()
    }

    RotationAnimator on rotation {
        running: ring.visible
        from: 0
        to: 360
        duration: 1000
        loops: Animation.Infinite
    }
}
