#pragma once

#include "color/color.h"

#include <QString>

namespace tarvel {

/// Reads "RRGGBB" or "AARRGGBB" with an optional "#" and surrounding white space. Only hexadecimal
/// digits are taken: no sign, prefix or colour name. Throws PaletteFormatError.
[[nodiscard]] Color parseHexColor(const QString& text);

} // namespace tarvel
