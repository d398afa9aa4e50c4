#pragma once

#include "base/yaml_json.h"
#include "color/color_fields.h"
#include "palette/brand_tokens.h"

namespace tarvel {

/// The colours of the home screen's animated eye.
struct EyeTokenSet {
    Color orbit;
    Color lid;
    Color lidHi;
    Color scleraInner;
    Color scleraMid;
    Color scleraEdge;
    Color irisMuted;
    Color iris;
    Color pupil;
    Color pupilDeep;
    Color limbalRing;

    /// The preset of the variant's darkness with the object's keys laid over it; `object` may be
    /// none. The iris, pupil and deep pupil always come from the brand.
    [[nodiscard]] static EyeTokenSet fromJson(const Json* object, const BrandTokens& brand, bool dark);
    [[nodiscard]] static EyeTokenSet darkPreset(const BrandTokens& brand);
    [[nodiscard]] static EyeTokenSet lightPreset(const BrandTokens& brand);
    [[nodiscard]] static std::span<const ColorField<EyeTokenSet>> fields();

    bool operator==(const EyeTokenSet&) const = default;
};

} // namespace tarvel
