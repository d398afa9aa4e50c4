import QtQuick
import Tarvel.App
import Tarvel.I18n
import Tarvel.Ui

// One subscription: its name, update caption, health badge with the provider's page, usage,
// term and device slots, with its radio and its edit, refresh and menu buttons. The active card
// stands out in the primary colour. A tap anywhere else is `tapped()`.
Rectangle {
    id: card

    required property string profileId
    required property string name
    required property bool active
    required property string caption
    required property string intervalIcon
    required property string badgeText
    required property int badgeTone
    required property string providerPage
    required property bool usageShown
    required property real usageFraction
    required property string usageText
    required property string termText
    required property string devicesText
    /// The subscriptions screen the card's controls act on.
    property Item screen: null
    /// A window narrower than 600.
    property bool narrow: false
    /// The narrow form: on a narrow window, or where the wide title area would keep too little
    /// room for the name and its caption (a large scale on a window just 600 wide).
    readonly property bool compact: narrow || wideTitleRoom < 120 * Theme.uiScale
    readonly property real wideTitleRoom: width - 2 * padding - radio.width - buttons.implicitWidth
                                          - 16 * Theme.uiScale

    signal tapped()
    signal providerPageRequested(string page)

    objectName: "subscription-card-" + profileId
    implicitHeight: content.implicitHeight + 2 * padding
    readonly property real padding: 16 * Theme.uiScale
    radius: 16 * Theme.uiScale
    color: active ? Colors.over(Colors.alpha(Theme.scheme.primary, 0.06), Theme.scheme.surface) : Theme.scheme.surface
    border.width: activeFocus ? 2 : active ? 1.5 : 1
    border.color: activeFocus ? Theme.scheme.primary : active ? Colors.alpha(Theme.scheme.primary, 0.55) : Theme.divider
    // Tab reaches the card and Space or Enter taps it, as a tap on its surface does.
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: name
    Accessible.focusable: true
    Accessible.focused: activeFocus
    Accessible.onPressAction: card.tapped()
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            event.accepted = true
            card.tapped()
        }
    }

    function glyphOf(icon) {
        switch (icon) {
        case "handTap": return Icons.handTap
        case "calendarDay": return Icons.calendarDay
        case "calendarRange": return Icons.calendarRange
        default: return Icons.clockHistory
        }
    }

    // The whole surface is tappable; the controls above it take their own taps.
    MouseArea {
        objectName: "subscription-card-tap-" + card.profileId
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: card.tapped()
    }

    Column {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: card.padding
        spacing: 10 * Theme.uiScale

        Item {
            id: topRow
            width: parent.width
            height: Math.max(radio.height, titleArea.implicitHeight, actionsRow.implicitHeight)

            ActiveRadio {
                id: radio
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                screen: card.screen
                profileId: card.profileId
                active: card.active
            }
            Column {
                id: titleArea
                anchors.left: radio.right
                anchors.leftMargin: 8 * Theme.uiScale
                anchors.right: actionsRow.left
                anchors.rightMargin: 8 * Theme.uiScale
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2 * Theme.uiScale
                AppLabel {
                    objectName: "subscription-name-" + card.profileId
                    width: parent.width
                    text: card.name
                    font: Theme.text.titleMedium.font
                    wrapMode: card.compact ? Text.Wrap : Text.NoWrap
                    maximumLineCount: card.compact ? 2 : 1
                    elide: Text.ElideRight
                }
                Loader {
                    active: !card.compact
                    visible: active
                    width: parent.width
                    sourceComponent: captionRow
                }
            }
            Row {
                id: actionsRow
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4 * Theme.uiScale
                SubscriptionCardButtons {
                    id: buttons
                    objectName: "subscription-card-actions-" + card.profileId
                    anchors.verticalCenter: parent.verticalCenter
                    screen: card.screen
                    profileId: card.profileId
                }
                // On a wide active card: the mark that a tap opens its servers.
                Icon {
                    objectName: "subscription-chevron-" + card.profileId
                    anchors.verticalCenter: parent.verticalCenter
                    visible: card.active && !card.compact
                    glyph: Icons.chevronRight
                    size: 18 * Theme.uiScale
                    color: Theme.scheme.onSurfaceVariant
                    HoverHandler { id: chevronHover }
                    LazyToolTip {
                        wanted: chevronHover.hovered
                        text: Texts.subscriptionsServers
                    }
                }
            }
        }

        Loader {
            active: card.compact
            visible: active
            width: parent.width
            sourceComponent: captionRow
        }

        Flow {
            objectName: "subscription-health-" + card.profileId
            visible: card.badgeText.length > 0
            width: parent.width
            spacing: 8 * Theme.uiScale
            StaleBadge {
                objectName: "subscription-badge-" + card.profileId
                maxWidth: parent.width
                text: card.badgeText
                tone: card.badgeTone
            }
            ProviderPageButton {
                objectName: "subscription-provider-page"
                visible: card.providerPage.length > 0
                page: card.providerPage
                onOpenRequested: (page) => card.providerPageRequested(page)
            }
        }

        Column {
            visible: card.usageShown
            width: parent.width
            spacing: 6 * Theme.uiScale
            Rectangle {
                objectName: "subscription-usage-bar-" + card.profileId
                width: parent.width
                height: 7 * Theme.uiScale
                radius: height / 2
                color: Colors.alpha(Theme.scheme.primary, 0.14)
                Rectangle {
                    objectName: "subscription-usage-fill-" + card.profileId
                    width: parent.width * card.usageFraction
                    height: parent.height
                    radius: parent.radius
                    color: Theme.scheme.primary
                }
            }
            Item {
                width: parent.width
                height: Math.max(usage.implicitHeight, usageTerm.implicitHeight)
                AppLabel {
                    id: usage
                    objectName: "subscription-usage-" + card.profileId
                    anchors.left: parent.left
                    text: card.usageText
                    font: Theme.text.bodySmall.font
                    color: Theme.scheme.onSurfaceVariant
                }
                AppLabel {
                    id: usageTerm
                    objectName: "subscription-usage-term-" + card.profileId
                    anchors.right: parent.right
                    visible: text.length > 0
                    text: card.termText
                    font: Theme.text.bodySmall.font
                    color: Theme.scheme.onSurfaceVariant
                }
            }
        }

        AppLabel {
            objectName: "subscription-term-" + card.profileId
            visible: !card.usageShown && card.termText.length > 0
            text: card.termText
            font: Theme.text.bodySmall.font
            color: Theme.scheme.onSurfaceVariant
        }

        AppLabel {
            objectName: "subscription-devices-" + card.profileId
            visible: card.devicesText.length > 0
            width: parent.width
            text: card.devicesText
            font: Theme.text.bodySmall.font
            color: Theme.scheme.onSurfaceVariant
        }
    }

    Component {
        id: captionRow
        Row {
            id: captionLine
            spacing: 6 * Theme.uiScale
            Icon {
                id: intervalIcon
                objectName: "subscription-interval-icon-" + card.profileId
                property string name: card.intervalIcon
                anchors.verticalCenter: parent.verticalCenter
                glyph: card.glyphOf(card.intervalIcon)
                size: 14 * Theme.uiScale
                color: Theme.scheme.onSurfaceVariant
            }
            AppLabel {
                objectName: "subscription-caption-" + card.profileId
                anchors.verticalCenter: parent.verticalCenter
                // One line within the card: a caption longer than the room ends in an ellipsis.
                width: Math.min(implicitWidth, Math.max(0, captionLine.width - intervalIcon.width - captionLine.spacing))
                text: card.caption
                font: Theme.text.bodySmall.font
                color: Theme.scheme.onSurfaceVariant
                maximumLineCount: 1
            }
        }
    }
}
