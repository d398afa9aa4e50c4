#pragma once

namespace tarvel {

/// Makes our style (module Tarvel.Ui.Style, over QtQuick.Templates) the style of QtQuick.Controls
/// for the process: a screen's `import QtQuick.Controls` then gets our Button, Switch, TextField,
/// Dialog, Menu, MenuItem, ToolTip and a Label that shows plain text only. Call it once, after the
/// GUI application and before the first engine imports QtQuick.Controls.
void useAppControlsStyle();

/// The style's module URI.
inline constexpr const char* kAppControlsStyle = "Tarvel.Ui.Style";

} // namespace tarvel
