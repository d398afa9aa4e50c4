import QtQuick
import Tarvel.Ui

// Above the bypass-rule and excluded-app lists: in "All traffic" mode the exceptions do not apply,
// so it says so and offers the switch back; while a routing change is not settled it shows the
// feedback line; otherwise nothing.
Item {
    id: root

    // A RoutingModeViewModel.
    property var model

    readonly property real horizontalPadding: 16
    readonly property real verticalPadding: 8

    visible: root.model.noticeKind !== "none"
    width: parent ? parent.width : implicitWidth
    implicitWidth: 360
    implicitHeight: visible ? content.height + 2 * verticalPadding : 0

    Item {
        id: content
        x: root.horizontalPadding
        y: root.verticalPadding
        width: root.width - 2 * root.horizontalPadding
        height: root.model.noticeKind === "global" ? hint.implicitHeight : feedback.implicitHeight

        Flow {
            id: hint
            width: parent.width
            visible: root.model.noticeKind === "global"
            spacing: 8 * Theme.uiScale

            Text {
                objectName: "bypass-notice-text"
                width: Math.min(implicitWidth, hint.width)
                text: root.model.noticeText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.scheme.onSurfaceVariant
                font.pixelSize: Theme.text.bodySmall.pixelSize
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            AppButton {
                objectName: "bypass-activate-rules"
                kind: "text"
                text: root.model.noticeActionLabel
                onClicked: root.model.activateRules()
            }
        }

        RoutingModeFeedback {
            id: feedback
            width: parent.width
            model: root.model
            visible: root.model.noticeKind === "feedback"
        }
    }
}
