/*
 * Converts each QColor argument to Color, does the arithmetic there and converts back once, so a
 * nested call starts from the inner call's QColor result.
 */
#include "controls/color_ops.h"

#include "color/color.h"

namespace tarvel {

QColor Colors::alpha(const QColor& color, double alpha) const {
    return Color::fromQColor(color).withAlpha(alpha).toQColor();
}

QColor Colors::over(const QColor& foreground, const QColor& background) const {
    return Color::fromQColor(foreground).over(Color::fromQColor(background)).toQColor();
}

QColor Colors::mix(const QColor& from, const QColor& to, double t) const {
    return Color::lerp(Color::fromQColor(from), Color::fromQColor(to), t).toQColor();
}

} // namespace tarvel
