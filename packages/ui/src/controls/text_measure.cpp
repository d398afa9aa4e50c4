/*
 * Measures text for QML in the bundled font, taking only size, weight and letter spacing from the
 * font passed in.
 */
#include "controls/text_measure.h"

#include "text/bundled_fonts.h"

namespace tarvel {

double TextMeasure::width(const QString& text, const QFont& font) const {
    // A font set in points has pixel size -1; its points are scaled by 4/3, so 12 becomes 16.
    QFont bundled = textFont(font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 4 / 3, font.weight(),
                             font.letterSpacing());
    return measureTextWidth(text, bundled);
}

QFont TextMeasure::font(double pixelSize, int weight, double letterSpacing) const {
    return textFont(pixelSize, weight, letterSpacing);
}

} // namespace tarvel
