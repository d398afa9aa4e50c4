/*
 * Recolours an SVG by rewriting its text: fill, stroke and stop-color values that equal one of
 * four fixed source colours get the matching colour from m_colors, and other values stay as
 * written. substitute() runs one pass over attributes and a second over style declarations in the
 * first pass's output. Both ask replacementFor, which reads the value with parseSvgColor and
 * compares it with the table.
 */
#include "controls/mascot_color_mapper.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cmath>

namespace tarvel {

namespace {

int channel(const QString& text, bool* ok) {
    const QString t = text.trimmed();
    if (t.endsWith(QLatin1Char('%'))) {
        const double percent = t.chopped(1).toDouble(ok);
        return static_cast<int>(std::lround(std::clamp(percent, 0.0, 100.0) * 255 / 100));
    }
    const double value = t.toDouble(ok);
    return static_cast<int>(std::lround(std::clamp(value, 0.0, 255.0)));
}

// Compares the 8-bit channels only, since QColor's own equality also looks at alpha and the colour
// model.
bool sameRgb(const QColor& a, const QColor& b) {
    return a.red() == b.red() && a.green() == b.green() && a.blue() == b.blue();
}

QString hexOf(const QColor& color) {
    return color.name(QColor::HexRgb);
}

} // namespace

std::optional<QColor> parseSvgColor(const QString& raw) {
    const QString value = raw.trimmed();
    static const QRegularExpression hex(QStringLiteral("^#([0-9a-fA-F]{3}|[0-9a-fA-F]{6})$"));
    static const QRegularExpression rgb(
        QStringLiteral("^rgba?\\(\\s*([^,\\s]+)\\s*,\\s*([^,\\s]+)\\s*,\\s*([^,\\s\\)]+)\\s*(,[^\\)]*)?\\)$"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression name(QStringLiteral("^[a-zA-Z]+$"));
    if (const auto m = hex.match(value); m.hasMatch()) {
        QString digits = m.captured(1);
        // Short form doubles each digit, so "#444" becomes "#444444" and matches the same table
        // entry as the long form.
        if (digits.size() == 3) {
            digits = QString(digits[0]) + digits[0] + digits[1] + digits[1] + digits[2] + digits[2];
        }
        return QColor(QLatin1Char('#') + digits);
    }
    if (const auto m = rgb.match(value); m.hasMatch()) {
        bool okR = false, okG = false, okB = false;
        const int r = channel(m.captured(1), &okR);
        const int g = channel(m.captured(2), &okG);
        const int b = channel(m.captured(3), &okB);
        if (okR && okG && okB) {
            return QColor(r, g, b);
        }
        return std::nullopt;
    }
    // The letters-only pattern keeps out the other notations isValidColorName accepts, such as hex
    // with alpha. Words that name no colour, such as "none", end up as nullopt and are left alone
    // in the drawing.
    if (name.match(value).hasMatch() && QColor::isValidColorName(value) &&
        value.compare(QLatin1String("transparent"), Qt::CaseInsensitive) != 0) {
        return QColor::fromString(value);
    }
    return std::nullopt;
}

// The match is exact: #444444 is replaced by the mark colour, #454545 is not. The table is built
// on each call and points into m_colors, so it reflects the colours held at that moment.
std::optional<QColor> BrandMascotColorMapper::replacementFor(const QString& value) const {
    const std::optional<QColor> colour = parseSvgColor(value);
    if (!colour) {
        return std::nullopt;
    }
    const std::array<std::pair<QColor, const Color*>, 4> table = {{
        {QColor(0x44, 0x44, 0x44), &m_colors.mark},
        {QColor(0xFD, 0xFD, 0xFC), &m_colors.coat},
        {QColor(0xE3, 0xAA, 0x6C), &m_colors.spot},
        {QColor(0xF6, 0xA1, 0xB1), &m_colors.nose},
    }};
    for (const auto& [source, replacement] : table) {
        if (sameRgb(*colour, source)) {
            return replacement->toQColor();
        }
    }
    return std::nullopt;
}

QByteArray BrandMascotColorMapper::substitute(const QByteArray& svg) const {
    QString text = QString::fromUtf8(svg);
    // The replacement keeps the drawing's own opacity attributes; a translucent theme colour adds
    // its alpha as the matching opacity property next to it.
    auto rewrite = [this](const QString& property, const QString& value, bool inStyle) -> QString {
        const std::optional<QColor> replacement = replacementFor(value);
        if (!replacement) {
            // An empty string tells both passes to leave the value alone; a real replacement is
            // never empty, as it starts with a hex colour.
            return {};
        }
        QString out = hexOf(*replacement);
        if (replacement->alpha() < 255) {
            const QString opacityName = property == QLatin1String("stop-color") ? QStringLiteral("stop-opacity")
                                                                                 : property + QStringLiteral("-opacity");
            const QString alpha = QString::number(replacement->alphaF(), 'g', 4);
            // The attribute form closes the value's quote and leaves the new one open for the
            // caller to close. With alpha 128, fill="#444" becomes fill="#rrggbb"
            // fill-opacity="0.502", where #rrggbb is the mark colour.
            out += inStyle ? QStringLiteral(";%1:%2").arg(opacityName, alpha)
                           : QStringLiteral("\" %1=\"%2").arg(opacityName, alpha);
        }
        return out;
    };

    // Attributes: fill="...", stroke='...', stop-color="...".
    static const QRegularExpression attribute(
        QStringLiteral("(?<![\\w-])(fill|stroke|stop-color)(\\s*=\\s*)([\"'])([^\"']*)\\3"));
    QString result;
    qsizetype last = 0;
    for (auto it = attribute.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        const QString replaced = rewrite(m.captured(1), m.captured(4), false);
        if (replaced.isEmpty()) {
            // Leaving last where it is means the skipped match is copied unchanged with the next
            // slice.
            continue;
        }
        const QString quote = m.captured(3);
        result += text.mid(last, m.capturedStart() - last);
        QString value = replaced;
        // The rewritten value carries double quotes around the added opacity, which must match the
        // quote character this attribute uses.
        if (quote != QLatin1String("\"")) {
            value.replace(QLatin1Char('"'), quote);
        }
        result += m.captured(1) + m.captured(2) + quote + value + quote;
        last = m.capturedEnd();
    }
    result += text.mid(last);
    // The second pass needs a colon after the property name, so it does not pick up the attributes
    // just written and map a theme colour twice.
    text = result;

    // Declarations in style attributes and style sheets: fill: ...; stroke: ...; stop-color: ...
    static const QRegularExpression declaration(
        QStringLiteral("(?<![\\w-])(fill|stroke|stop-color)(\\s*:\\s*)([^;\"'}<]+)"));
    result.clear();
    last = 0;
    for (auto it = declaration.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        QString value = m.captured(3);
        // parseSvgColor would reject a value with "!important" attached, so that part is cut off
        // before the lookup and added again behind the new colour.
        const qsizetype important = value.indexOf(QLatin1Char('!'));
        const QString tail = important >= 0 ? value.mid(important) : QString();
        if (important >= 0) {
            value.truncate(important);
        }
        const QString replaced = rewrite(m.captured(1), value, true);
        if (replaced.isEmpty()) {
            continue;
        }
        result += text.mid(last, m.capturedStart() - last);
        result += m.captured(1) + m.captured(2) + replaced + (tail.isEmpty() ? QString() : QStringLiteral(" ") + tail);
        last = m.capturedEnd();
    }
    // Copies what follows the last replacement, or the whole text when nothing was replaced.
    result += text.mid(last);
    return result.toUtf8();
}

} // namespace tarvel
