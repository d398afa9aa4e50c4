#pragma once

#include <cstdint>

namespace tarvel {

/// All tones of one hue at one chroma (or at the most the gamut allows for a tone).
class TonalPalette {
public:
    TonalPalette(double hue, double chroma) : m_hue(hue), m_chroma(chroma) {}

    /// The 0xFFRRGGBB colour of `tone` (0 black .. 100 white).
    [[nodiscard]] std::uint32_t tone(double tone) const;
    [[nodiscard]] double hue() const { return m_hue; }
    [[nodiscard]] double chroma() const { return m_chroma; }

private:
    double m_hue;
    double m_chroma;
};

} // namespace tarvel
