#pragma once

#include <stdexcept>

namespace tarvel {

/// Text that is not in the expected notation: a malformed colour, malformed JSON, a palette file
/// whose id does not match its name.
class PaletteFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// A palette document with a required key missing or a value of the wrong JSON type.
class PaletteTypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace tarvel
