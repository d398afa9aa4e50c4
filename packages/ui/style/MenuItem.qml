import QtQuick
import Tarvel.Ui

// QtQuick.Controls' MenuItem in our style.
AppMenuItem {}
