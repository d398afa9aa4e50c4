import QtQuick
import Tarvel.App
import Tarvel.I18n
import Tarvel.Ui

// The welcome screen's help for a link that is not a subscription: its text comes with the ask.
AppDialog {
    id: formatHelp

    property string helpText

    objectName: "wizard-format-help"
    title: Texts.welcomeFormatHelpTitle
    // Takes its width from the dialog: a wrapping label that gave the dialog its width was
    // measured again by every width it got.
    contentItem: SubscriptionDialogText {
        objectName: "wizard-format-help-text"
        text: formatHelp.helpText
    }
    buttons: AppButton {
        objectName: "wizard-format-help-ok"
        kind: "text"
        text: Texts.welcomeFormatHelpOk
        onClicked: formatHelp.close()
    }
}
