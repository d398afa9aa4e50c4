#pragma once

#include <memory>
#include <string>

namespace tarvel::state {

class ProviderContainer;
namespace detail {
class ElementBase;
} // namespace detail

/// Whether a provider stays once built (the default) or is disposed when nothing watches or
/// listens to it any more.
enum class Lifetime { keepAlive, autoDispose };

/// A named provider: a global object that says how to build one value of the graph. The value
/// itself lives in a `ProviderContainer`; the provider's address is its identity there.
class ProviderBase {
public:
    ProviderBase(std::string name, Lifetime lifetime) : m_name(std::move(name)), m_lifetime(lifetime) {}
    virtual ~ProviderBase() = default;
    ProviderBase(const ProviderBase&) = delete;
    ProviderBase& operator=(const ProviderBase&) = delete;
    ProviderBase(ProviderBase&&) = default;
    ProviderBase& operator=(ProviderBase&&) = delete;

    [[nodiscard]] const std::string& name() const { return m_name; }
    [[nodiscard]] Lifetime lifetime() const { return m_lifetime; }

protected:
    friend class ProviderContainer;
    /// A fresh element that builds with this provider's body and stands for `origin` (this
    /// provider, or the one this provider overrides).
    virtual std::shared_ptr<detail::ElementBase> createElement(ProviderContainer& container,
                                                               const ProviderBase& origin) const = 0;

private:
    std::string m_name;
    Lifetime m_lifetime;
};

/// Replaces a provider's body in one container (the entry's fixed values, tests' fakes).
struct Override {
    const ProviderBase* target = nullptr;
    std::shared_ptr<const ProviderBase> replacement;
};

} // namespace tarvel::state
