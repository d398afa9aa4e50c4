/*
 * Holds the values a theme is built from and announces changes to them. The setters drop values
 * equal to the stored ones and store before they emit, so a listener reading back in its slot sees
 * the new state. An event filter on the application adds changes of the system's palette.
 */
#include "qml/theme_inputs.h"

#include <QCoreApplication>
#include <QEvent>

namespace tarvel {

ThemeInputs::ThemeInputs(QObject* parent) : QObject(parent), m_palette(ColorPalette::builtIn()) {
    // The system mode follows palette changes of the application.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->installEventFilter(this);
    }
}

ThemeInputs::~ThemeInputs() = default;

void ThemeInputs::setPalette(const ColorPalette& palette) {
    if (palette == m_palette) {
        return;
    }
    m_palette = palette;
    emit colorsChanged();
}

void ThemeInputs::setThemeMode(std::optional<ThemeMode> mode) {
    if (mode == m_mode) {
        return;
    }
    m_mode = mode;
    emit colorsChanged();
}

void ThemeInputs::setScales(double textScale, double iconScale) {
    // Written as a negated comparison so that NaN is refused too; one bad factor rejects both.
    if (!(textScale > 0) || !(iconScale > 0) || (textScale == m_uiScale && iconScale == m_iconScale)) {
        return;
    }
    m_uiScale = textScale;
    m_iconScale = iconScale;
    emit uiScaleChanged();
}

Brightness ThemeInputs::brightness() const {
    return resolveThemeBrightness(m_mode.value_or(ThemeMode::dark));
}

bool ThemeInputs::eventFilter(QObject* watched, QEvent* event) {
    // The filter sees events of other objects as well, hence the test on `watched`. A fixed mode
    // does not depend on the system, so it stays silent.
    if (event->type() == QEvent::ApplicationPaletteChange && watched == QCoreApplication::instance() &&
        m_mode == ThemeMode::system) {
        emit colorsChanged();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace tarvel
