import QtQuick

// A crossed-out folder outline: the stored list cannot be read.
Canvas {
    id: glyph

    property color color: "black"

    implicitWidth: 48
    implicitHeight: 48
    onColorChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()

    onPaint: {
        const ctx = getContext("2d")
        const u = width / 24
        ctx.reset()
        ctx.strokeStyle = glyph.color
        ctx.lineWidth = 2 * u
        ctx.lineJoin = "round"
        ctx.lineCap = "round"
        // The folder: tab on the left, body below.
        ctx.beginPath()
        ctx.moveTo(3 * u, 6 * u)
        ctx.lineTo(9 * u, 6 * u)
        ctx.lineTo(11 * u, 8 * u)
        ctx.lineTo(21 * u, 8 * u)
        ctx.lineTo(21 * u, 19 * u)
        ctx.lineTo(3 * u, 19 * u)
        ctx.closePath()
        ctx.stroke()
        // The stroke through it.
        ctx.beginPath()
        ctx.moveTo(2 * u, 3 * u)
        ctx.lineTo(22 * u, 22 * u)
        ctx.stroke()
    }
}
