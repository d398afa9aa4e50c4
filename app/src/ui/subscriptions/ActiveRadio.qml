import QtQuick
import Tarvel.App
import Tarvel.I18n
import Tarvel.Ui

// A card's radio: filled on the active subscription, an empty ring on the others, where a tap
// makes that subscription the active one. An attention request for its card (a tap on the card's
// body) runs one pulse of two spreading rings behind it.
Item {
    id: radio

    /// The subscriptions screen the card sits on.
    property Item screen: null
    property string profileId
    property bool active: false
    readonly property SubscriptionCardActions actions: SubscriptionActionsContext.attached && screen
                                                       ? SubscriptionActionsContext.actionsFor(screen) : null
    /// The pulse's controller value, 0 to 1.
    property real pulse: 0
    readonly property bool pulsing: pulseRun.running

    objectName: "subscription-radio-" + profileId
    width: 32 * Theme.uiScale
    height: 32 * Theme.uiScale
    // Tab reaches the radio of a card that can be made active; Space or Enter does it, as a tap.
    activeFocusOnTab: tap.enabled
    Accessible.role: Accessible.RadioButton
    Accessible.name: active ? Texts.subCardRadioActive : Texts.subCardRadioMakeActive
    Accessible.checkable: true
    Accessible.checked: active
    Accessible.focusable: tap.enabled
    Accessible.focused: activeFocus
    Accessible.onPressAction: radio.makeActive()
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            event.accepted = true
            radio.makeActive()
        }
    }

    function makeActive() {
        if (tap.enabled)
            radio.actions.makeActive(radio.profileId)
    }

    NumberAnimation {
        id: pulseRun
        target: radio
        property: "pulse"
        from: 0
        to: 1
        duration: 1300
    }

    Connections {
        target: radio.actions
        function onAttentionChanged() {
            if (radio.actions.attentionId === radio.profileId && radio.actions.attentionNonce > 0 && !radio.active)
                pulseRun.restart()
        }
    }

    Rectangle {
        id: halo
        objectName: "subscription-radio-halo-" + radio.profileId
        readonly property real m: (2 * radio.pulse) % 1
        visible: radio.pulsing
        anchors.centerIn: parent
        width: (16 + 24 * m) * Theme.uiScale
        height: width
        radius: width / 2
        color: "transparent"
        border.width: 2 * Theme.uiScale
        border.color: Colors.alpha(Theme.scheme.primary, (1 - m) * 0.6)
    }

    // The radio mark, drawn: a ring, and on the active card a dot inside it.
    Rectangle {
        id: mark
        objectName: "subscription-radio-icon-" + radio.profileId
        readonly property color ink: radio.active ? Theme.scheme.primary : Theme.scheme.onSurfaceVariant
        anchors.centerIn: parent
        width: 18 * Theme.uiScale
        height: width
        radius: width / 2
        color: "transparent"
        border.width: 2 * Theme.uiScale
        border.color: ink

        Rectangle {
            anchors.centerIn: parent
            visible: radio.active
            width: parent.width * 0.5
            height: width
            radius: width / 2
            color: mark.ink
        }
    }

    Rectangle {
        objectName: "subscription-radio-focus-" + radio.profileId
        anchors.centerIn: parent
        width: 30 * Theme.uiScale
        height: width
        radius: width / 2
        color: "transparent"
        border.width: 2
        border.color: Theme.scheme.primary
        visible: radio.activeFocus
    }

    // The tap area is the circle of radius 18 around the centre: a little wider than the square,
    // without its corners, which are the card's.
    Item {
        id: tapArea
        objectName: "subscription-radio-tap-" + radio.profileId
        anchors.centerIn: parent
        width: 2 * 18 * Theme.uiScale
        height: width
        containmentMask: QtObject {
            function contains(point: point): bool {
                const r = tapArea.width / 2
                const dx = point.x - r
                const dy = point.y - r
                return dx * dx + dy * dy <= r * r
            }
        }

        TapHandler {
            id: tap
            enabled: !radio.active && radio.actions !== null
            onTapped: radio.makeActive()
        }
        HoverHandler {
            id: hover
            cursorShape: tap.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        }
    }
    LazyToolTip {
        objectName: "subscription-radio-tooltip-" + radio.profileId
        wanted: hover.hovered && radio.Window.window !== null
        text: radio.active ? Texts.subCardRadioActive : Texts.subCardRadioMakeActive
    }
}
