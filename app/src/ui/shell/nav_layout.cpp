#include "ui/shell/nav_layout.h"

#include "controls/layout_fit.h"
#include "text/bundled_fonts.h"

#include <QRegularExpression>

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
    return std::clamp(widest + 35 * scale, 98 * scale, 148 * scale);
}

double widestWordWidth(const QString& text, const TextStyle& style, std::optional<double> textScaler,
                       const TextMeasurer& measure) {
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
    const QFont font = scaledStyleFont(style, textScaler);
    double widest = 0;
    for (const QString& word : text.split(whiteSpace, Qt::SkipEmptyParts)) {
        widest = std::max(widest, measure(word, font));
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
    return std::clamp(static_cast<int>(found - order.begin()), 0, 2);
}

} // namespace tarvel
