import QtQuick
import Tarvel.Ui

// The warning chip with its caption. A tap runs `tapCallback` when there is one, else opens the
// explainer: the title, the body and a dismiss button, plus the remedy when `actionCallback` is
// given (run once the dialog has closed).
Column {
    id: pill

    property string label
    property string caption
    property string explainerTitle
    property string explainerBody
    property string dismissLabel
    property int tone: Tone.Warning
    property var tapCallback: null
    property string actionLabel
    property var actionCallback: null
    property string actionKey
    property string pillKey
    property string explainerKey
    /// The caption's widest line.
    property real captionMaxWidth: 340 * Theme.uiScale

    readonly property bool hasTap: typeof tapCallback === "function"
    readonly property bool hasAction: typeof actionCallback === "function"
    readonly property color toneColor: Theme.tones[tone].color
    readonly property color ink: Theme.toneInk(toneColor)
    property bool actionPending: false

    function activate() {
        if (hasTap)
            tapCallback()
        else
            explainer.open()
    }

    topPadding: 16 * Theme.uiScale
    spacing: 4 * Theme.uiScale

    Rectangle {
        id: chip
        objectName: pill.pillKey.length > 0 ? pill.pillKey : "warning-pill"
        anchors.horizontalCenter: parent.horizontalCenter
        implicitWidth: chipRow.implicitWidth + 2 * 14 * Theme.uiScale
        implicitHeight: chipRow.implicitHeight + 2 * 7 * Theme.uiScale
        width: pill.width > 0 ? Math.min(implicitWidth, pill.width) : implicitWidth
        height: implicitHeight
        radius: height / 2
        color: Theme.toneFill(pill.toneColor, Theme.scheme.surface)
        Behavior on color { ColorAnimation { duration: 200 } }
        border.width: activeFocus ? 2 : 0
        border.color: Theme.scheme.primary
        // Tab reaches the chip and Space or Enter taps it, as a tap on it does.
        activeFocusOnTab: true
        Accessible.role: Accessible.Button
        Accessible.name: pill.label
        Accessible.focusable: true
        Accessible.focused: activeFocus
        Accessible.onPressAction: pill.activate()
        Keys.onPressed: (event) => {
            if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                event.accepted = true
                pill.activate()
            }
        }

        Row {
            id: chipRow
            anchors.centerIn: parent
            spacing: 0
            Icon {
                anchors.verticalCenter: parent.verticalCenter
                glyph: pill.tone === Tone.Error ? Icons.errorOutline : Icons.warning
                size: 15 * Theme.uiScale
                color: pill.ink
            }
            Item { width: 8 * Theme.uiScale; height: 1 }
            AppLabel {
                objectName: "warning-pill-label"
                anchors.verticalCenter: parent.verticalCenter
                width: pill.width > 0 ? Math.max(0, Math.min(implicitWidth, pill.width - (2 * 14 + 15 + 8 + 4 + 13) * Theme.uiScale))
                                      : implicitWidth
                text: pill.label
                font.family: Theme.text.bodySmall.font.family
                font.pixelSize: Theme.text.bodySmall.font.pixelSize
                font.weight: 600
                color: pill.ink
                maximumLineCount: 1
            }
            Item { width: 4 * Theme.uiScale; height: 1 }
            Icon {
                objectName: "warning-pill-trailing"
                anchors.verticalCenter: parent.verticalCenter
                glyph: pill.hasTap ? Icons.chevronRight : Icons.help
                size: 13 * Theme.uiScale
                color: Colors.alpha(pill.ink, 0.7)
            }
        }

        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: pill.activate()
        }
    }

    AppLabel {
        objectName: "warning-pill-caption"
        anchors.horizontalCenter: parent.horizontalCenter
        // Within the pill's own width too: at a large scale in a narrow window the widest line
        // would be wider than the screen.
        width: pill.width > 0 ? Math.min(implicitWidth, pill.captionMaxWidth, pill.width)
                              : Math.min(implicitWidth, pill.captionMaxWidth)
        horizontalAlignment: Text.AlignHCenter
        text: pill.caption
        font: Theme.text.bodySmall.font
        color: Theme.scheme.onSurfaceVariant
        wrapMode: Text.Wrap
        elide: Text.ElideNone
        visible: text.length > 0
    }

    AppDialog {
        id: explainer
        objectName: pill.explainerKey.length > 0 ? pill.explainerKey : "warning-pill-explainer"
        title: pill.explainerTitle

        onClosed: {
            if (pill.actionPending) {
                pill.actionPending = false
                if (pill.hasAction)
                    pill.actionCallback()
            }
        }

        // The body's width on one line and its height wrapped at the dialog's width, both measured
        // apart from the shown label: the dialog sets its content's width as a side effect of
        // taking a new height, so a height read from the shown label would feed itself.
        contentItem: Item {
            id: bodyBox
            implicitWidth: Math.ceil(bodyMetrics.advanceWidth)
            implicitHeight: Math.min(bodyMeasure.implicitHeight, 320 * Theme.uiScale)

            TextMetrics {
                id: bodyMetrics
                font: body.font
                text: pill.explainerBody
            }
            AppLabel {
                id: bodyMeasure
                visible: false
                width: Math.max(0, explainer.availableWidth)
                text: pill.explainerBody
                font: body.font
                wrapMode: Text.Wrap
                elide: Text.ElideNone
            }
            Flickable {
                anchors.fill: parent
                contentWidth: width
                contentHeight: body.height
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                AppLabel {
                    id: body
                    objectName: "warning-pill-body"
                    width: bodyBox.width
                    text: pill.explainerBody
                    wrapMode: Text.Wrap
                    elide: Text.ElideNone
                    color: Theme.scheme.onSurfaceVariant
                }
            }
        }

        buttons: [
            AppButton {
                objectName: "warning-pill-dismiss"
                kind: pill.hasAction ? "text" : "filled"
                text: pill.dismissLabel
                onClicked: explainer.close()
            },
            AppButton {
                objectName: pill.actionKey.length > 0 ? pill.actionKey : "warning-pill-action"
                visible: pill.hasAction
                kind: "filled"
                text: pill.actionLabel
                onClicked: {
                    pill.actionPending = true
                    explainer.close()
                }
            }
        ]
    }
}
