/*
 * Turns colour text into a packed 32-bit ARGB value: the text is trimmed, freed of a hash sign,
 * brought to eight digits and folded digit by digit. Text that fails the length or digit test
 * leaves through PaletteFormatError, so no partly read colour is returned.
 */
#include "palette/hex_color.h"

#include "palette/palette_errors.h"

#include <cstdint>

namespace tarvel {

namespace {

int hexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') {
        return u - u'0';
    }
    if (u >= u'a' && u <= u'f') {
        return u - u'a' + 10;
    }
    if (u >= u'A' && u <= u'F') {
        return u - u'A' + 10;
    }
    return -1;
}

} // namespace

Color parseHexColor(const QString& text) {
    QString digits = text.trimmed();
    const qsizetype hash = digits.indexOf(u'#');
    if (hash >= 0) {
        digits.remove(hash, 1);
    }
    if (digits.size() == 6) {
        // Six digits carry no alpha, so an opaque one goes in front: "F6A1B1" becomes "FFF6A1B1".
        digits.prepend(QStringLiteral("FF"));
    }
    if (digits.size() != 8) {
        throw PaletteFormatError(("Invalid hex color: " + text).toStdString());
    }
    std::uint32_t argb = 0;
    for (QChar c : digits) {
        const int digit = hexDigit(c);
        if (digit < 0) {
            throw PaletteFormatError(("Invalid hexadecimal number: " + digits).toStdString());
        }
        // Eight digits of four bits fill the 32 bits exactly, the first digit ending up highest.
        argb = (argb << 4) | static_cast<std::uint32_t>(digit);
    }
    return Color::fromArgb(argb);
}

} // namespace tarvel
