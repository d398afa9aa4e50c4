pragma Singleton
import QtQuick

// Opens full pages on the window's page stack (the StackView "app-pages" the root view sits in)
// and closes them again. A page is framed by `WindowFrame` unless it covers the whole window
// itself; a page's own close goes back to what was below it.
QtObject {
    id: pages

    /// The page stack nearest above `from`, or null (a screen loaded on its own, as in tests).
    function stackOf(from) {
        for (let at = from; at; at = at.parent) {
            if (at.objectName === "app-pages" && typeof at.push === "function")
                return at
        }
        return null
    }

    /// Pushes `component` (created with `properties`) as a page above `from`'s window; `framed`
    /// false leaves out the window frame. Returns the page's holder, which `close` takes and which
    /// passes on the page's `closeRequested`: the page itself is made over the next frames.
    function open(from, component, properties, framed) {
        const props = properties || {}
        const useFrame = framed === undefined ? true : framed
        const stack = stackOf(from)
        if (stack) {
            return stack.push(holderComponent(), { page: component, pageProperties: props, framed: useFrame })
        }
        // Without a page stack the page covers the window until it is closed.
        let window = from
        while (window && window.parent)
            window = window.parent
        const holder = holderComponent().createObject(window, { page: component, pageProperties: props, framed: useFrame })
        holder.anchors.fill = window
        return holder
    }

    /// Closes the page that holds `item` (popping it, or destroying a page opened without a stack).
    function close(item) {
        for (let at = item; at; at = at.parent) {
            if (at.objectName !== "app-page")
                continue
            if (at.stackView)
                at.stackView.pop(at.stackIndex > 0 ? at.stackView.get(at.stackIndex - 1) : null)
            else
                at.destroy()
            return
        }
    }

    // Loaded on first use: a type of this module named here would make the module's singleton
    // depend on the views that use it.
    property Component pageHolder: null

    function holderComponent() {
        if (!pageHolder)
            pageHolder = Qt.createComponent("AppPage.qml")
        return pageHolder
    }
}
