#pragma once

#include <stdexcept>

namespace tarvel {

/// A store's file that exists but cannot be read as text, or a write that did not reach the disk.
/// The message names the path and the system's reason, never the content.
class JsonFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace tarvel
