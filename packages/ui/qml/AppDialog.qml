import QtQuick
import QtQuick.Templates as T
import Tarvel.Ui

// The application's modal dialog: centred over the window, 280 to 560 units wide times the UI
// scale, a title, the content and a row of buttons at the end. `outcome` is what the dialog closed
// with; C++ awaits the close with showDialogAndWait.
T.Dialog {
    id: dialog

    property var outcome
    property alias buttons: buttonRow.data
    /// The button that takes the keyboard focus when the dialog opens and nothing in its content
    /// has taken it, so that Return, Enter or Space presses it: by default the only button shown.
    property Item defaultButton: null

    function shownDefaultButton() {
        if (defaultButton)
            return defaultButton.visible && defaultButton.enabled ? defaultButton : null
        let only = null
        for (let i = 0; i < buttonRow.children.length; ++i) {
            const button = buttonRow.children[i]
            if (!button.visible)
                continue
            if (only)
                return null
            only = button
        }
        return only && only.enabled ? only : null
    }
    function holdsFocus(item) {
        const window = dialog.contentItem ? dialog.contentItem.Window.window : null
        for (let at = window ? window.activeFocusItem : null; at; at = at.parent) {
            if (at === item)
                return true
        }
        return false
    }

    focus: true
    onOpened: {
        const button = shownDefaultButton()
        if (button && !holdsFocus(dialog.contentItem))
            button.forceActiveFocus()
    }

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    modal: true
    dim: true
    width: Math.max(Theme.dialogMinWidth, Math.min(Theme.dialogMaxWidth, implicitWidth,
                                                  parent ? parent.width - 32 : Theme.dialogMaxWidth))
    implicitWidth: Math.max(implicitBackgroundWidth, implicitContentWidth + leftPadding + rightPadding,
                            implicitHeaderWidth, implicitFooterWidth)
    implicitHeight: Math.max(implicitBackgroundHeight,
                             implicitContentHeight + topPadding + bottomPadding
                             + (implicitHeaderHeight > 0 ? implicitHeaderHeight + spacing : 0)
                             + (implicitFooterHeight > 0 ? implicitFooterHeight + spacing : 0))
    padding: 24 * Theme.uiScale
    topPadding: 16 * Theme.uiScale
    spacing: 0

    T.Overlay.modal: Rectangle { color: Colors.alpha(Theme.scheme.scrim, 0.32) }

    background: Rectangle {
        radius: 28 * Theme.uiScale
        color: Theme.scheme.surfaceContainerHigh
    }

    // The title asks for its width on one line, measured apart from the wrapping label: the
    // label's own implicit width is worked out again from the width the dialog then gives it.
    header: Item {
        visible: dialog.title.length > 0
        implicitWidth: Math.ceil(titleMetrics.advanceWidth) + titleLabel.leftPadding + titleLabel.rightPadding
        // The height wrapped at the dialog's width, measured apart from the shown label: the
        // dialog lays its header out again as a side effect of taking a new height, so a height
        // read from the shown label would feed itself.
        implicitHeight: dialog.title.length > 0
                        ? titleMeasure.contentHeight + titleLabel.topPadding + titleLabel.bottomPadding
                        : titleLabel.implicitHeight

        TextMetrics {
            id: titleMetrics
            font: titleLabel.font
            text: dialog.title
        }
        AppLabel {
            id: titleMeasure
            visible: false
            width: dialog.width
            text: dialog.title
            font: titleLabel.font
            wrapMode: Text.Wrap
            elide: Text.ElideNone
            leftPadding: titleLabel.leftPadding
            rightPadding: titleLabel.rightPadding
        }
        AppLabel {
            id: titleLabel
            width: parent.width
            text: dialog.title
            font: Theme.text.headlineSmall.font
            color: Theme.scheme.onSurface
            wrapMode: Text.Wrap
            elide: Text.ElideNone
            leftPadding: 24 * Theme.uiScale
            rightPadding: 24 * Theme.uiScale
            topPadding: 24 * Theme.uiScale
        }
    }

    footer: Item {
        implicitWidth: buttonRow.implicitWidth + 48 * Theme.uiScale
        implicitHeight: buttonRow.children.length > 0 ? buttonRow.implicitHeight + 24 * Theme.uiScale : 0
        Row {
            id: buttonRow
            anchors.right: parent.right
            anchors.rightMargin: 24 * Theme.uiScale
            anchors.top: parent.top
            spacing: 8 * Theme.uiScale
        }
    }
}
