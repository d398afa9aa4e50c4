#pragma once

#include "theme/mascot_colors.h"

#include <QByteArray>
#include <QColor>

#include <optional>

namespace tarvel {

/// Recolours the mascot drawings: every colour of the drawing (fill, stroke, stop-color, as
/// attributes, inline styles or style sheets; #rgb, #rrggbb, rgb() or a colour name) whose red,
/// green and blue equal one of the four source colours becomes the theme's mascot colour.
class BrandMascotColorMapper {
public:
    explicit BrandMascotColorMapper(MascotColors colors) : m_colors(colors) {}

    [[nodiscard]] QByteArray substitute(const QByteArray& svg) const;

    /// The replacement of one colour value, or none when it is not a source colour.
    [[nodiscard]] std::optional<QColor> replacementFor(const QString& value) const;

private:
    MascotColors m_colors;
};

/// An SVG paint value as a colour: #rgb, #rrggbb, rgb(r, g, b) (numbers or percentages) or a
/// colour name; none for anything else (none, url(...), currentColor).
[[nodiscard]] std::optional<QColor> parseSvgColor(const QString& value);

} // namespace tarvel
