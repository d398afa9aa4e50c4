#pragma once

#include "palette/brand_tokens.h"
#include "palette/conn_token_set.h"
#include "palette/eye_token_set.h"
#include "palette/mascot_token_set.h"
#include "palette/surface_token_set.h"

namespace tarvel {

/// Every colour token of a palette for one brightness.
struct PaletteVariant {
    BrandTokens brand;
    /// The window canvas.
    Color bg;
    SurfaceTokenSet surfaces;
    /// Secondary text.
    Color onSurfaceDim;
    ConnTokenSet conn;
    MascotTokenSet mascot;
    EyeTokenSet eye;

    /// Reads a variant object ("canvas", "brand", "surfaces", "text", "conn" required; "mascot" and
    /// "eye" optional). Throws PaletteTypeError or PaletteFormatError.
    [[nodiscard]] static PaletteVariant fromJson(const Json& object);
    /// Whether a canvas of this colour is dark: it only chooses the eye preset.
    [[nodiscard]] static bool inferDark(const Color& bg);

    bool operator==(const PaletteVariant&) const = default;
};

} // namespace tarvel
