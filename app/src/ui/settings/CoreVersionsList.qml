import QtQuick
import QtQuick.Controls
import Tarvel.App
import Tarvel.I18n
import Tarvel.Ui

// The list of the core versions dialog. It first measures one row (an invisible copy of the
// first option's row in a box 56 units tall), then shows as many whole rows as the room allows
// (at least one), every row that tall, with a scroll bar that stays visible, and jumps once per
// change of that number so that the active version is the last visible row when it lies further
// down.
Item {
    id: list

    property var options: []
    // The largest height the dialog gives its content.
    property real available: Infinity
    signal chosen(int index)

    // Without a limit from the dialog, half the screen's height.
    readonly property real room: isFinite(available) ? Math.max(0, available) : Screen.height / 2
    // The first row's box before it is measured: 56 times the text scale (Theme.uiScale is the
    // composed text scale the root puts in force).
    readonly property real measuringHeight: Math.min(56 * Theme.uiScale, room)
    property real rowHeight: 0
    property int visibleRows: 0
    readonly property int shownRows: rowHeight > 0 ? CoreVersionsLayout.visibleRows(room, rowHeight) : 0
    readonly property int activeIndex: {
        for (let i = 0; i < options.length; ++i) {
            if (options[i].active)
                return i
        }
        return -1
    }

    implicitHeight: rowHeight > 0 ? shownRows * rowHeight : measuringHeight

    // The measuring form, until the first row's height is known.
    Item {
        id: measuring
        visible: list.rowHeight <= 0
        width: parent.width
        height: list.measuringHeight
        clip: true
        CoreVersionRow {
            id: probe
            objectName: "core-versions-measure"
            width: parent.width
            opacity: 0
            option: list.options.length > 0 ? list.options[0] : ({ version: "", subtitle: "", active: false })
        }
    }

    // Once, after the list's first frame (it stands in its window by then).
    Component.onCompleted: Qt.callLater(() => Frames.afterFrame(list, () => {
        if (list.rowHeight <= 0 && probe.height > 0)
            list.rowHeight = probe.height
    }))

    ListView {
        id: view
        // No current item: the list would make its first row at once, in one go, as it completes.
        currentIndex: -1
        objectName: "core-versions-scroll"
        visible: list.rowHeight > 0
        width: parent.width
        height: list.shownRows * list.rowHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: list.rowHeight > 0 ? list.options : []
        delegate: CoreVersionRow {
            required property var modelData
            required property int index
            width: ListView.view.width
            height: list.rowHeight
            option: modelData
            onChosen: list.chosen(index)
        }
        ScrollBar.vertical: ScrollBar {
            objectName: "core-versions-scrollbar"
            policy: ScrollBar.AlwaysOn
        }
    }

    onShownRowsChanged: {
        if (shownRows <= 0 || shownRows === visibleRows)
            return
        visibleRows = shownRows
        Frames.afterFrame(list, () => {
            const offset = CoreVersionsLayout.scrollOffset(list.activeIndex, list.options.length,
                                                           list.visibleRows, list.rowHeight)
            view.contentY = Math.max(0, Math.min(offset, view.contentHeight - view.height))
        })
    }
}
