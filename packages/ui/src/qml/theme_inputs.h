#pragma once

#include "palette/color_palette.h"
#include "theme/theme_mode.h"

#include <QObject>

#include <optional>

namespace tarvel {

/// What the QML Theme is built from: the active palette, the theme mode and the UI scale in force.
/// The application root feeds it from the state graph; until then it holds the built-in palette,
/// no mode (the dark theme) and scale 1.
class ThemeInputs : public QObject {
    Q_OBJECT

public:
    explicit ThemeInputs(QObject* parent = nullptr);
    ~ThemeInputs() override;

    [[nodiscard]] const ColorPalette& palette() const { return m_palette; }
    void setPalette(const ColorPalette& palette);

    /// None while the setting loads: the dark theme.
    [[nodiscard]] std::optional<ThemeMode> themeMode() const { return m_mode; }
    void setThemeMode(std::optional<ThemeMode> mode);

    /// The composed text scale (the system text scale with the user's UI scale).
    [[nodiscard]] double uiScale() const { return m_uiScale; }
    /// The factor on the icon size; the system text scale damps it apart from the text scale.
    [[nodiscard]] double iconScale() const { return m_iconScale; }
    /// Text and icons at one scale (no system text scale).
    void setUiScale(double scale) { setScales(scale, scale); }
    /// Scales that are not above 0 are ignored.
    void setScales(double textScale, double iconScale);

    /// The brightness in force: dark without a mode, the application palette's for `system`.
    [[nodiscard]] Brightness brightness() const;

signals:
    /// The palette, the mode or the system brightness changed.
    void colorsChanged();
    void uiScaleChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ColorPalette m_palette;
    std::optional<ThemeMode> m_mode;
    double m_uiScale = 1;
    double m_iconScale = 1;
};

} // namespace tarvel
