/*
 * Computes a value synchronously and publishes either that value or the exception its build threw.
 * A `Provider` shares one constant build function with the elements it creates, and an element
 * calls it with the `Ref` of the current build. An override takes the same path through another
 * provider of the same name and lifetime.
 */
#pragma once

#include "state/provider_base.h"
#include "state/ref.h"
#include "state/value_element.h"

#include <functional>
#include <memory>
#include <string>

namespace tarvel::state {

namespace detail {
template <typename T>
class PlainElement final : public ValueElement<T> {
public:
    PlainElement(ProviderContainer& c, const ProviderBase& origin, std::shared_ptr<const std::function<T(Ref)>> build)
        : ValueElement<T>(c, origin), m_build(std::move(build)) {}

protected:
    void performBuild(const Ref& ref) override {
        // The try covers `publish` as well as the build, so an exception leaving either one ends
        // up in `publishError`.
        try {
            this->publish((*m_build)(ref));
        } catch (...) {
            this->publishError(std::current_exception());
        }
    }

private:
    std::shared_ptr<const std::function<T(Ref)>> m_build;
};
} // namespace detail

/// A plain value computed by a synchronous build. A throwing build reaches its readers.
template <typename T>
class Provider : public ProviderBase {
public:
    using Value = T;
    using ElementType = detail::PlainElement<T>;
    using Build = std::function<T(Ref)>;

    Provider(std::string name, Build build, Lifetime lifetime = Lifetime::keepAlive)
        : ProviderBase(std::move(name), lifetime), m_build(std::make_shared<const Build>(std::move(build))) {}

    [[nodiscard]] Override overrideWithValue(T value) const {
        // Returns a copy and keeps the captured value, because a rebuild calls this again.
        return overrideWith([value = std::move(value)](Ref) { return value; });
    }
    [[nodiscard]] Override overrideWith(Build build) const {
        return {this, std::make_shared<Provider>(name(), std::move(build), lifetime())};
    }

protected:
    std::shared_ptr<detail::ElementBase> createElement(ProviderContainer& c, const ProviderBase& origin) const override {
        return std::make_shared<ElementType>(c, origin, m_build);
    }

private:
    std::shared_ptr<const Build> m_build;
};

/// A provider that exists only for what its build registers (listeners, hooks).
using NoValue = std::monostate;

} // namespace tarvel::state
