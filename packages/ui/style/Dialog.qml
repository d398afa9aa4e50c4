import QtQuick
import Tarvel.Ui

// QtQuick.Controls' Dialog in our style.
AppDialog {}
