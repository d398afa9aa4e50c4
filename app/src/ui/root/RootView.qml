import QtQuick
import Tarvel.App

// The root view (`_Root`): the first screen the stored subscription list calls for, wrapped from
// the inside out in the window frame and the deep-link handler. The session synchroniser lives
// with the root's view model, the tray scope (where there is a tray) with the root itself.
DeepLinkScope {
    id: root
    required property RootModel rootModel

    WindowFrame {
        anchors.fill: parent

        // The surface the stored list calls for. Leaving the first one (loading), it is built at
        // once; from then on the next surface is built in the loop's idle time behind the one
        // shown, which stays until the new one is ready (the shell and home take longer than a
        // frame to make).
        Item {
            id: surfaces
            objectName: "root-surface"
            anchors.fill: parent

            property int front: 0
            readonly property string wanted: root.rootModel.surface

            // By address, so a surface's types (the shell's are most of the application's)
            // load only once it is wanted, not with the root.
            function sourceFor(name) {
                switch (name) {
                case "": return ""
                case "unreadable": return "../launch/ProfilesUnreadableScreen.qml"
                case "welcome": return "../launch/OnboardingScreen.qml"
                case "shell": return "../shell/AppShell.qml"
                default: return "../launch/LoadingPage.qml"
                }
            }
            function loaderAt(index) { return index === 0 ? first : second }
            function follow() {
                const shown = loaderAt(front)
                const other = loaderAt(1 - front)
                if (shown.surface === wanted) {
                    other.surface = ""
                    return
                }
                if (shown.surface === "" || shown.surface === "loading") {
                    other.surface = ""
                    shown.asynchronous = false
                    shown.surface = wanted
                    return
                }
                other.asynchronous = true
                other.surface = wanted
            }
            function promote(index) {
                const ready = loaderAt(index)
                if (ready.surface !== wanted || index === front) {
                    return
                }
                const old = loaderAt(front)
                front = index
                old.surface = ""
            }
            onWantedChanged: follow()
            Component.onCompleted: follow()

            Loader {
                id: first
                property string surface: ""
                anchors.fill: parent
                visible: surfaces.front === 0
                active: surface !== ""
                source: surfaces.sourceFor(surface)
                onLoaded: surfaces.promote(0)
            }
            Loader {
                id: second
                property string surface: ""
                anchors.fill: parent
                visible: surfaces.front === 1
                active: surface !== ""
                source: surfaces.sourceFor(surface)
                onLoaded: surfaces.promote(1)
            }
        }
    }
}
