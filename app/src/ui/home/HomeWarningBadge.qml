import QtQuick
import Tarvel.App
import Tarvel.App
import Tarvel.Ui

// One of the home screen's warning pills over its view model: nothing (no size) while its
// condition does not hold.
Item {
    id: badge

    required property HomeWarningModel warning
    property string pillKey
    property string explainerKey
    property string actionKey
    /// The pill's gap above its chip.
    property bool leadingGap: true
    property real captionMaxWidth: 340 * Theme.uiScale
    property bool made: false

    visible: warning.shown
    implicitWidth: visible && body.item ? body.item.implicitWidth : 0
    implicitHeight: visible && body.item ? body.item.implicitHeight : 0

    // Made the first time its condition holds, then kept.
    Loader {
        id: body
        active: badge.warning.shown || badge.made
        onLoaded: badge.made = true
        sourceComponent: WarningPill {
            width: badge.width
            topPadding: badge.leadingGap ? 16 * Theme.uiScale : 0
            captionMaxWidth: badge.captionMaxWidth
            label: badge.warning.label
            caption: badge.warning.caption
            explainerTitle: badge.warning.title
            explainerBody: badge.warning.body
            dismissLabel: badge.warning.dismissLabel
            tone: Tone.Warning
            actionLabel: badge.warning.actionLabel
            actionCallback: badge.warning.hasAction ? function() { badge.warning.runAction() } : null
            actionKey: badge.actionKey
            pillKey: badge.pillKey
            explainerKey: badge.explainerKey
        }
    }
}
