import QtQuick
import Tarvel.Ui

// One floating message: the kind's bar, the text and a close button, at the bottom of the window.
Rectangle {
    id: message

    property string text
    property int kind: AppToast.Info
    property bool plain: false
    property bool leaving: false
    readonly property color accent: kind === AppToast.Success ? Theme.conn.connected
                                  : kind === AppToast.Error ? Theme.conn.error
                                  : Theme.scheme.primary

    function dismiss() {
        if (leaving)
            return
        leaving = true
        objectName = "app-toast-leaving"
        enter.stop()
        leave.start()
    }

    objectName: "app-toast"
    anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
    anchors.bottom: parent ? parent.bottom : undefined
    anchors.bottomMargin: 16 * Theme.uiScale
    // The natural width from the text's own width, so the layout never feeds back into itself.
    readonly property real leading: 16 * Theme.uiScale + (plain ? 0 : 4 + 12)
    readonly property real trailing: plain ? 16 * Theme.uiScale : 12 + closeButton.width + 4 * Theme.uiScale
    width: Math.min(parent ? parent.width - 32 * Theme.uiScale : 0, 560 * Theme.uiScale,
                    leading + label.implicitWidth + trailing)
    height: Math.max(48 * Theme.uiScale, label.height + 2 * 14 * Theme.uiScale)
    radius: 4 * Theme.uiScale
    color: Theme.scheme.inverseSurface
    opacity: 0

    // Clicks on the message do not fall through to the content below it.
    MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons }

    Rectangle {
        objectName: "app-toast-bar"
        visible: !message.plain
        x: 16 * Theme.uiScale
        anchors.verticalCenter: parent.verticalCenter
        width: 4
        height: 20
        radius: 8
        color: message.accent
    }

    AppLabel {
        id: label
        objectName: "app-toast-text"
        x: message.leading
        anchors.verticalCenter: parent.verticalCenter
        width: Math.max(0, message.width - message.leading - message.trailing)
        text: message.text
        color: Theme.scheme.onInverseSurface
        wrapMode: Text.Wrap
        elide: Text.ElideNone
    }

    IconButton {
        id: closeButton
        objectName: "app-toast-close"
        visible: !message.plain
        anchors.right: parent.right
        anchors.rightMargin: 4 * Theme.uiScale
        anchors.verticalCenter: parent.verticalCenter
        glyph: Icons.close
        iconColor: Theme.scheme.onInverseSurface
        onClicked: message.dismiss()
    }

    NumberAnimation on opacity { id: enter; from: 0; to: 1; duration: 150; easing.type: Easing.OutCubic }
    SequentialAnimation {
        id: leave
        NumberAnimation { target: message; property: "opacity"; to: 0; duration: 150; easing.type: Easing.InCubic }
        ScriptAction { script: { message.visible = false; message.destroy() } }
    }
}
