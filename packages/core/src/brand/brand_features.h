#pragma once

#include "base/yaml_json.h"

namespace tarvel {

/// The brand's optional touches, each off unless the brand turns it on.
struct BrandFeatures {
    /// The mascot easter egg of the home screen.
    bool mascotEasterEgg = false;
    /// The paw mouse cursors of the home screen.
    bool pawCursors = false;
    /// The Morse wordmark.
    bool morseWordmark = false;

    /// Reads the "features" object (null or absent: all off; a missing switch: off); throws
    /// BrandFormatError when it is not an object or a switch is not a boolean.
    [[nodiscard]] static BrandFeatures fromJson(const Json* features);

    bool operator==(const BrandFeatures&) const = default;
};

} // namespace tarvel
