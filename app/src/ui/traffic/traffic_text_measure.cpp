/*
 * Measures text with Qt's floating-point font metrics, so widths and heights keep fractions of a
 * pixel.
 */
#include "ui/traffic/traffic_text_measure.h"

#include <QFontMetricsF>

namespace tarvel {

double trafficTextWidth(const QString& text, const QFont& font) {
    return QFontMetricsF(font).horizontalAdvance(text);
}

double trafficTextHeight(const QFont& font) {
    return QFontMetricsF(font).height();
}

} // namespace tarvel
