import QtQuick
import Tarvel.Ui

// QtQuick.Controls' Menu in our style.
AppMenu {}
