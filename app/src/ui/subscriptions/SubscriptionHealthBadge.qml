import QtQuick
import Tarvel.App
import Tarvel.Ui

// The home screen's subscription pill: the active subscription's trouble, with a tap to its
// remedy. Nothing (no size) while all is well or there is no subscription.
Item {
    id: badge

    property SubscriptionHealthViewModel viewModel: SubscriptionsContext.attached ? SubscriptionsContext.healthBadge(badge) : null
    readonly property bool shown: viewModel !== null && viewModel.shown

    objectName: "subscription-health-badge"
    visible: shown
    implicitWidth: shown ? pill.implicitWidth : 0
    implicitHeight: shown ? pill.implicitHeight : 0

    WarningPill {
        id: pill
        anchors.horizontalCenter: parent.horizontalCenter
        visible: badge.shown
        pillKey: "subscription-health-pill"
        label: badge.viewModel ? badge.viewModel.label : ""
        caption: badge.viewModel ? badge.viewModel.caption : ""
        tone: badge.viewModel ? badge.viewModel.tone : Tone.Error
        // Always a tap of its own: the pill has no explainer.
        tapCallback: function() { if (badge.viewModel) badge.viewModel.tap() }
    }
}
