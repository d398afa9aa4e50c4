import QtQuick
import QtQuick.Controls
import Tarvel.App

// One full page opened by `Pages.open`: the page's own item, framed by `WindowFrame` unless it
// covers the whole window itself. The page's `closeRequested` closes it.
Item {
    id: holder
    objectName: "app-page"

    property Component page
    property var pageProperties: ({})
    property bool framed: true
    property Item content: null
    readonly property var stackView: StackView.view
    readonly property int stackIndex: StackView.index

    /// The page's own close, passed on: callers of `Pages.open` hold the holder.
    signal closeRequested()

    // A page takes presses from its first frame, while it still slides in.
    onStackViewChanged: PageStackInput.keep(holder.stackView)

    Loader {
        anchors.fill: parent
        active: holder.framed
        sourceComponent: WindowFrame {
            id: frame
            Component.onCompleted: holder.make(frame.contentBody)
        }
    }
    Component.onCompleted: {
        if (!holder.framed)
            holder.make(holder)
    }
    // A page still being made when the holder goes is finished, so it goes with its parent.
    Component.onDestruction: {
        if (holder.making && holder.making.status === Component.Loading)
            holder.making.forceCompletion()
    }

    // The page is made in the spare time between frames (a large subscription's servers page
    // takes longer than a frame to make): the frame slides in at once, the page follows.
    property var making: null

    // The page's place, shown once the page is whole: a press on a half-made page would be lost.
    Component {
        id: slotComponent
        Item {
            anchors.fill: parent
            visible: holder.content !== null
        }
    }

    function make(parent) {
        const slot = slotComponent.createObject(parent)
        const incubator = holder.page.incubateObject(slot, holder.pageProperties, Qt.Asynchronous)
        if (!incubator) {
            console.warn("page: " + holder.page.errorString())
            return
        }
        holder.making = incubator
        const take = (status) => {
            if (status === Component.Ready) {
                holder.making = null
                holder.content = incubator.object
            } else if (status === Component.Error) {
                holder.making = null
                console.warn("page: " + holder.page.errorString())
            }
        }
        if (incubator.status === Component.Loading)
            incubator.onStatusChanged = take
        else
            take(incubator.status)
    }
    onContentChanged: {
        if (!holder.content)
            return
        holder.content.anchors.fill = holder.content.parent
        if (holder.content.closeRequested) {
            holder.content.closeRequested.connect(() => Pages.close(holder))
            holder.content.closeRequested.connect(holder.closeRequested)
        }
    }
}
