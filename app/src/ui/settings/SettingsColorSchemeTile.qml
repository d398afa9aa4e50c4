import QtQuick
import Tarvel.I18n
import Tarvel.Ui

// The Appearance section's first block: the colour-scheme line with the palette picker and the
// theme line with the theme control, each control at its line's end from 520 pixels inside the
// insets, else under its label.
Column {
    id: block

    property var viewModel: null
    readonly property var row: viewModel ? viewModel.rows["settings-color-scheme"] : undefined

    objectName: "settings-color-scheme-row"
    visible: row !== undefined

    SettingsTile {
        id: schemeLine
        objectName: "settings-color-scheme-line"
        width: block.width
        glyph: Icons.palette
        title: block.row ? block.row.title : ""
        first: block.row ? block.row.first : false

        PalettePickerAnchor {
            objectName: "settings-palette-picker"
            palettes: block.viewModel ? block.viewModel.palettes : []
            selectedId: block.viewModel ? block.viewModel.paletteId : ""
            labelOf: (palette) => palette.label !== undefined ? palette.label : palette.id
            title: Texts.settingsColorScheme
            tooltip: Texts.settingsColorScheme
            previousLabel: Texts.settingsPreviousPalette
            nextLabel: Texts.settingsNextPalette
            selectCallback: (id) => block.viewModel.selectPalette(id)
            previousCallback: block.viewModel && block.viewModel.paletteSteps ? () => block.viewModel.stepPalette(-1) : null
            nextCallback: block.viewModel && block.viewModel.paletteSteps ? () => block.viewModel.stepPalette(1) : null
        }
    }

    SettingsTile {
        objectName: "settings-theme-line"
        width: block.width
        divider: false
        glyph: Icons.circleHalf
        title: block.row ? block.row.label : ""

        PremiumSegmented {
            objectName: "settings-theme"
            options: [{ value: "system", label: Texts.settingsThemeSystem }, { value: "dark", label: Texts.settingsThemeDark }, { value: "light", label: Texts.settingsThemeLight }]
            value: block.row ? block.row.selected : "dark"
            onActivated: (value) => block.viewModel.choose("settings-color-scheme", value)
        }
    }
}
