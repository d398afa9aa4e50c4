/*
 * Computes both colours from the current theme on each read, so nothing is cached and the theme's
 * change signal is passed straight on.
 */
#include "ui/traffic/traffic_colors.h"

#include "qml/theme.h"
#include "ui/traffic/traffic_chart_axes.h"

#include <QQmlEngine>

namespace tarvel {

TrafficColors::TrafficColors(Theme* theme, QObject* parent) : QObject(parent), m_theme(theme) {
    if (theme) {
        connect(theme, &Theme::colorsChanged, this, &TrafficColors::changed);
    }
}

TrafficColors* TrafficColors::create(QQmlEngine* engine, QJSEngine*) {
    return new TrafficColors(engine ? Theme::of(*engine) : nullptr);
}

QColor TrafficColors::download() const {
    // Without a theme, or once it has been destroyed, the result is an invalid QColor.
    return m_theme ? trafficChartColors(m_theme->current()).download.toQColor() : QColor();
}

QColor TrafficColors::upload() const {
    return m_theme ? trafficChartColors(m_theme->current()).upload.toQColor() : QColor();
}

} // namespace tarvel
