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

    function screenComponent() {
        if (!screen)
            screen = Qt.createComponent("ServersScreen.qml")
        return screen
    }
}
