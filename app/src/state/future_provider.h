/*
 * Runs a coroutine build and publishes its result as an `AsyncValue`. The provider holds the build
 * function and creates the element; each build of that element passes the coroutine to `start`,
 * along with a step that publishes the finished value as data. An override is a second provider
 * with the same name and lifetime, paired with the address of the one it replaces.
 */
#pragma once

#include "state/async_value.h"
#include "state/provider_base.h"
#include "state/ref.h"
#include "state/value_element.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <string>

namespace tarvel::state {

namespace detail {
template <typename T>
class FutureElement final : public AsyncElement<T> {
public:
    FutureElement(ProviderContainer& c, const ProviderBase& origin,
                  std::shared_ptr<const std::function<QCoro::Task<T>(Ref)>> build)
        : AsyncElement<T>(c, origin), m_build(std::move(build)) {}

protected:
    void performBuild(const Ref& ref) override {
        // A lambda coroutine reads its captures from the function object, not from its own frame.
        // Copying the shared pointer keeps that object alive as long as this step lives, even if
        // the element goes first.
        this->template start<T>([build = m_build, ref] { return (*build)(ref); },
                                [](AsyncElement<T>& e, T value) { e.publish(AsyncValue<T>::data(std::move(value))); });
    }

private:
    std::shared_ptr<const std::function<QCoro::Task<T>(Ref)>> m_build;
};
} // namespace detail

/// A value computed asynchronously, seen as an `AsyncValue<T>`. A rebuild keeps the last value
/// and error until its result; a result of a superseded build is dropped; a failure becomes the
/// provider's error.
template <typename T>
class FutureProvider : public ProviderBase {
public:
    using Value = AsyncValue<T>;
    using Data = T;
    using ElementType = detail::FutureElement<T>;
    using Build = std::function<QCoro::Task<T>(Ref)>;

    FutureProvider(std::string name, Build build, Lifetime lifetime = Lifetime::keepAlive)
        : ProviderBase(std::move(name), lifetime), m_build(std::make_shared<const Build>(std::move(build))) {}

    [[nodiscard]] Override overrideWithValue(T value) const {
        // The captured value stays in the lambda, so a rebuild can give it again.
        return overrideWith([value = std::move(value)](Ref) { return detail::readyTask<T>(value); });
    }
    [[nodiscard]] Override overrideWith(Build build) const {
        return {this, std::make_shared<FutureProvider>(name(), std::move(build), lifetime())};
    }

protected:
    std::shared_ptr<detail::ElementBase> createElement(ProviderContainer& c, const ProviderBase& origin) const override {
        return std::make_shared<ElementType>(c, origin, m_build);
    }

private:
    std::shared_ptr<const Build> m_build;
};

} // namespace tarvel::state
