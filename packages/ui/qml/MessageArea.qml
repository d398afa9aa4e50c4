import QtQuick
import Tarvel.Ui

// The window's floating messages: one at a time above the content, the newest replacing the one
// on screen (which leaves with its exit animation). Bind it once per window, above everything.
AppMessageArea {
    id: area

    property Item current: null

    anchors.fill: parent
    z: 1000

    Component {
        id: messageComponent
        FloatingMessage {}
    }

    onMessageRequested: (text, kind, plain) => {
        if (area.current)
            area.current.dismiss()
        area.current = messageComponent.createObject(area, {
            text: text, kind: kind, plain: plain
        })
    }
    onDismissRequested: {
        if (area.current)
            area.current.dismiss()
    }
    onMessageExpired: {
        if (area.current)
            area.current.dismiss()
    }
}
