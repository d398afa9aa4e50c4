import QtQuick
import Tarvel.App
import Tarvel.I18n
import Tarvel.Ui

// The compact link to the provider's account page beside a card's badge.
AppButton {
    id: button

    property string page

    signal openRequested(string page)

    kind: "text"
    glyph: Icons.openExternal
    glyphSize: 16 * Theme.uiScale
    text: Texts.subscriptionsOpenAccount
    font: Theme.text.bodySmall.font
    leftPadding: 8 * Theme.uiScale
    rightPadding: 8 * Theme.uiScale
    topPadding: 4 * Theme.uiScale
    bottomPadding: 4 * Theme.uiScale
    implicitHeight: Math.max(28 * Theme.uiScale, implicitContentHeight + topPadding + bottomPadding)
    onClicked: button.openRequested(button.page)
}
