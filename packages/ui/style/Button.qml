import QtQuick
import Tarvel.Ui

// QtQuick.Controls' Button in our style: filled, or a text button when flat.
AppButton {
    kind: flat ? "text" : "filled"
}
