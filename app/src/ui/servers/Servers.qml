pragma Singleton
import QtQuick
import Tarvel.App

// The way into the servers page of a subscription, from its card or from a home warning.
QtObject {
    id: servers

    /// Pushes the servers page of `subscription` (anything with `id` and `name`) above `from`,
    /// inside the window frame so the title bar stays on top. Returns at once.
    function openServers(from, subscription) {
        const profile = subscription || {}
        return Pages.open(from, screenComponent(), {
            subscriptionId: String(profile.id === undefined ? "" : profile.id),
            subscriptionName: String(profile.name === undefined ? "" : profile.name)
        }, true)
    }

    // Loaded on first use, like Pages' holder: naming the type here would tie the singleton to it.
    property Component screen: null

    /// Starts loading the page's type off the window's thread (the shell does once it is made), so
    /// that opening the page does not wait for it.
    function preload() {
        if (!screen)
            screen = Qt.createComponent("ServersScreen.qml", Component.Asynchronous)
    }

    function screenComponent() {
        // Still loading (or never asked for): waited for here.
        if (!screen || screen.status === Component.Loading)
            screen = Qt.createComponent("ServersScreen.qml")
        return screen
    }
}
