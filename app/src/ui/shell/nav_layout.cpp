/*
 * Sizes the navigation rail and its status text, and maps a destination to its index. Text widths
 * come from a measurer passed in, using a font that already includes the text scaler. The width of
 * the widest word can serve as the needed width when the status font is shrunk to fit.
 */
#include "ui/shell/nav_layout.h"

#include "controls/layout_fit.h"
#include "text/bundled_fonts.h"


#include <algorithm>
#include <cmath>

namespace tarvel {

TextMeasurer sharedTextMeasurer() {
    return [](const QString& text, const QFont& font) { return measureTextWidth(text, font); };
}

QFont scaledStyleFont(const TextStyle& style, std::optional<double> textScaler) {
    return textFont(style, textScaler.value_or(1.0));
}

double navRailWidthFor(const QStringList& labels, std::optional<double> textScaler, const TextStyle& labelStyle,
                       double scale, const TextMeasurer& measure) {
    TextStyle style = labelStyle;
    style.weight = 600;
    const QFont font = scaledStyleFont(style, textScaler);
    double widest = 0;
    for (const QString& label : labels) {
        widest = std::max(widest, measure(label, font));
    }
    // At scale 1, a widest label of 80 gives 115, one of 50 gives 98 and one of 120 gives 148.
    return std::clamp(widest + 35 * scale, 98 * scale, 148 * scale);
}

double widestWordWidth(const QString& text, const TextStyle& style, std::optional<double> textScaler,
                       const TextMeasurer& measure) {
    // Split by hand: this runs at every start, and a regular expression would load and compile
    // the expression library for it.
    const QFont font = scaledStyleFont(style, textScaler);
    double widest = 0;
    qsizetype start = 0;
    // Runs one past the end so that the last word is measured too; without that step, text lacking
    // trailing white space would lose it.
    for (qsizetype at = 0; at <= text.size(); ++at) {
        if (at < text.size() && !text.at(at).isSpace()) {
            continue;
        }
        if (at > start) {
            widest = std::max(widest, measure(text.mid(start, at - start), font));
        }
        start = at + 1;
    }
    return widest;
}

double railStatusFontScale(double available, double needed) {
    return fittedTitleScale(available, 0.8, needed);
}

int selectedNavIndex(const std::vector<NavId>& order, NavId selected) {
    const auto found = std::find(order.begin(), order.end(), selected);
    if (found == order.end()) {
        return 0;
    }
    // The index never exceeds 2, so a fourth or later entry also yields 2.
    return std::clamp(static_cast<int>(found - order.begin()), 0, 2);
}

} // namespace tarvel
