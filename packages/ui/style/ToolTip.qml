import QtQuick
import Tarvel.Ui

// QtQuick.Controls' ToolTip in our style.
AppToolTip {}
