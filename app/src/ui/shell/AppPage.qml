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

    // A page takes presses from its first frame, while it still slides in.
    onStackViewChanged: PageStackInput.keep(holder.stackView)

    Loader {
        anchors.fill: parent
        active: holder.framed
        sourceComponent: WindowFrame {
            id: frame
            Component.onCompleted: holder.content = holder.page.createObject(frame.contentBody, holder.pageProperties)
        }
    }
    Component.onCompleted: {
        if (!holder.framed)
            holder.content = holder.page.createObject(holder, holder.pageProperties)
    }
    onContentChanged: {
        if (!holder.content)
            return
        holder.content.anchors.fill = holder.content.parent
        if (holder.content.closeRequested)
            holder.content.closeRequested.connect(() => Pages.close(holder))
    }
}
