#pragma once

#include <stdexcept>

namespace tarvel {

/// A brand description that cannot be used; start-up then takes the built-in brand.
class BrandFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace tarvel
