#pragma once

#include "theme/text_style.h"

#include <QFont>
#include <QString>

namespace tarvel {

/// The text family the application ships (Cyrillic included; its ten digits share one advance, so
/// counters and rates do not shift while they change).
inline constexpr const char* kTextFamily = "DejaVu Sans";
/// The icon font; the screens name its glyphs by code point.
inline constexpr const char* kIconFamily = "BootstrapIcons";

/// Loads the bundled fonts into the application's font database (a text face the system already
/// has is taken from the system) and makes the text family the application's default font. Needs the GUI application; safe to call more than once. False when
/// a bundled font could not be loaded.
bool registerBundledFonts();

/// The bundled text font at a pixel size, weight (100..900) and letter spacing in pixels.
[[nodiscard]] QFont textFont(double pixelSize, int weight = 400, double letterSpacing = 0);
/// The bundled text font of a style of the type scale at a UI scale.
[[nodiscard]] QFont textFont(const TextStyle& style, double scale = 1);

/// The width `text` takes on one line in `font` (letter spacing included), in logical pixels. The
/// one measure every layout computation uses, so that widths do not depend on the machine's fonts:
/// `font` should come from textFont().
[[nodiscard]] double measureTextWidth(const QString& text, const QFont& font);

/// The height of one line of `font` at a line-height factor (1: the font's own line spacing).
[[nodiscard]] double measureLineHeight(const QFont& font, double lineHeight = 1);

} // namespace tarvel
