import QtQuick
import Tarvel.Ui

// QtQuick.Controls' TextField in our style.
AppTextField {}
