import QtQuick
import Tarvel.App
import Tarvel.Ui

// The application's main frame (home, subscriptions, settings); an empty page until it is built.
Rectangle {
    objectName: "app-shell"
    color: Theme.canvas
}
