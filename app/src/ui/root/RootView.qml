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

        Loader {
            objectName: "root-surface"
            anchors.fill: parent
            sourceComponent: {
                switch (root.rootModel.surface) {
                case "unreadable": return unreadable
                case "welcome": return welcome
                case "shell": return shell
                default: return loading
                }
            }
        }
    }

    Component {
        id: loading
        LoadingPage {}
    }
    Component {
        id: unreadable
        ProfilesUnreadableScreen {}
    }
    Component {
        id: welcome
        OnboardingScreen {}
    }
    Component {
        id: shell
        AppShell {}
    }
}
