#pragma once

#include "data/navigation/nav_id.h"
#include "theme/text_style.h"

#include <QFont>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace tarvel {

/// The width of one line of text in a font; the shell measures with the shared text measure,
/// tests with a measure of their own.
using TextMeasurer = std::function<double(const QString& text, const QFont& font)>;

/// The shared measure over the bundled fonts.
[[nodiscard]] TextMeasurer sharedTextMeasurer();

/// The font of `style` with the text scaler applied (none counts as a linear scale of 1).
[[nodiscard]] QFont scaledStyleFont(const TextStyle& style, std::optional<double> textScaler);

/// The rail's width: the widest label (laid out on one line in `labelStyle` at weight 600) plus
/// 35 × scale, kept between 98 × scale and 148 × scale.
[[nodiscard]] double navRailWidthFor(const QStringList& labels, std::optional<double> textScaler,
                                     const TextStyle& labelStyle, double scale,
                                     const TextMeasurer& measure = sharedTextMeasurer());

/// The width of the widest word of `text` (pieces between runs of white space), 0 without one.
[[nodiscard]] double widestWordWidth(const QString& text, const TextStyle& style, std::optional<double> textScaler,
                                     const TextMeasurer& measure = sharedTextMeasurer());

/// The factor on the rail status word's font: 1 when its widest word fits `available` (or either
/// width is not a positive finite number), else available ÷ needed × 0.98, never below 0.8; so
/// the word wraps between words and no single word is cut before the font reaches 0.8.
[[nodiscard]] double railStatusFontScale(double available, double needed);

/// The index of the destination whose id is `selected` in `order`, clamped to the list: an id
/// missing from the list selects the first destination.
[[nodiscard]] int selectedNavIndex(const std::vector<NavId>& order, NavId selected);

} // namespace tarvel
