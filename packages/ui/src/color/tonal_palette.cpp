/*
 * Delegates each tone to the HCT solver, without caching results.
 */
#include "color/tonal_palette.h"

#include "color/hct.h"

namespace tarvel {

std::uint32_t TonalPalette::tone(double tone) const {
    return Hct::solveToArgb(m_hue, m_chroma, tone);
}

} // namespace tarvel
