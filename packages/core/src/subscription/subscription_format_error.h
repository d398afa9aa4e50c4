#pragma once

#include <stdexcept>
#include <string>

namespace tarvel {

/// A stored subscription record that breaks the reading rules; the whole stored list is then
/// unreadable. The message names the key, never a value (values may hold the address).
class SubscriptionFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace tarvel
