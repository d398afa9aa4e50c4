#pragma once

#include <stdexcept>
#include <string>

namespace tarvel::state {

/// A provider that (through others) watches or reads itself.
class ProviderCycleError : public std::logic_error {
public:
    explicit ProviderCycleError(const std::string& path) : std::logic_error("Circular dependency between providers: " + path) {}
};

/// Use of a provider's reference or notifier after its build ended (the provider rebuilt or was
/// disposed), or of a disposed container.
class ProviderDisposedError : public std::logic_error {
public:
    explicit ProviderDisposedError(const std::string& what) : std::logic_error(what) {}
};

} // namespace tarvel::state
