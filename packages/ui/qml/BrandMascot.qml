import QtQuick
import Tarvel.Ui

// The mascot drawing at `asset`, in the theme's mascot colours, `width` wide.
BrandMascotItem {
    colors: Theme.mascot
    implicitWidth: 96 * Theme.uiScale
}
