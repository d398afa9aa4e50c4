#pragma once

#include "state/element_base.h"
#include "state/provider_container.h"
#include "state/provider_errors.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace tarvel::state {

/// The reference one build of a provider (or one notifier) gets. It is a weak handle: it stays
/// safe to copy into coroutines, and once the build ended (the provider rebuilt or was disposed)
/// `mounted` is false and everything else fails with `ProviderDisposedError`. Take it by value in
/// build functions (`[](Ref ref) { ... }`).
class Ref {
public:
    Ref() = default;

    /// Whether this build is still the provider's current one.
    [[nodiscard]] bool mounted() const;

    /// The value of `provider`; a change of it rebuilds this provider.
    template <typename P>
    typename P::Value watch(const P& provider) const;
    /// The value of `provider`, without depending on it.
    template <typename P>
    typename P::Value read(const P& provider) const;
    /// Hears every change of `provider` while this build lasts (and at once when
    /// `fireImmediately`); keeps `provider` alive meanwhile. Does not rebuild this provider.
    template <typename P>
    void listen(const P& provider, ProviderListener<typename P::Value> onChange, bool fireImmediately = false,
                ProviderErrorListener onError = {}) const;
    /// The current notifier of a notifier provider, without depending on it.
    template <typename P>
    std::shared_ptr<typename P::NotifierType> notifier(const P& provider) const;
    /// Waits for an asynchronous provider's value (see `ProviderContainer::future`).
    template <typename P>
    QCoro::Task<typename P::Data> future(const P& provider) const;
    /// Watches an asynchronous provider and waits for its value.
    template <typename P>
    QCoro::Task<typename P::Data> watchFuture(const P& provider) const;

    /// Rebuilds `provider` if it is built.
    void invalidate(const ProviderBase& provider) const;
    /// Runs `fn` when this build ends: before the provider rebuilds, or when it is disposed.
    void onDispose(std::function<void()> fn) const;

private:
    friend class ProviderContainer;
    friend class NotifierBase;
    explicit Ref(std::weak_ptr<detail::BuildScope> scope) : m_scope(std::move(scope)) {}
    /// The live scope, or `ProviderDisposedError` naming `what` was attempted.
    [[nodiscard]] std::shared_ptr<detail::BuildScope> live(const char* what) const;
    [[nodiscard]] std::shared_ptr<detail::ElementBase> self(const detail::BuildScope& scope) const;
    /// The provider's element, obtained on behalf of this build.
    template <typename P>
    std::shared_ptr<typename P::ElementType> element(const P& provider, const char* what, bool watch) const;

    std::weak_ptr<detail::BuildScope> m_scope;
};

template <typename P>
std::shared_ptr<typename P::ElementType> Ref::element(const P& provider, const char* what, bool watch) const {
    auto scope = live(what);
    auto requester = self(*scope);
    ProviderContainer::Batch batch(*scope->container);
    return scope->container->obtainAs(provider, requester.get(), watch);
}

template <typename P>
typename P::Value Ref::watch(const P& provider) const {
    return element(provider, "watch", true)->get();
}

template <typename P>
typename P::Value Ref::read(const P& provider) const {
    return element(provider, "read", false)->get();
}

template <typename P>
void Ref::listen(const P& provider, ProviderListener<typename P::Value> onChange, bool fireImmediately,
                 ProviderErrorListener onError) const {
    auto subscription = element(provider, "listen to", false)->addListener(std::move(onChange), std::move(onError), fireImmediately);
    live("listen to")->listens.push_back(std::move(subscription));
}

template <typename P>
std::shared_ptr<typename P::NotifierType> Ref::notifier(const P& provider) const {
    return element(provider, "read the notifier of", false)->notifier();
}

template <typename P>
QCoro::Task<typename P::Data> Ref::future(const P& provider) const {
    return P::ElementType::wait(element(provider, "wait for", false));
}

template <typename P>
QCoro::Task<typename P::Data> Ref::watchFuture(const P& provider) const {
    return P::ElementType::wait(element(provider, "watch", true));
}

template <typename P>
typename P::Value ProviderContainer::read(const P& provider) {
    Batch batch(*this);
    return obtainAs(provider, nullptr, false)->get();
}

template <typename P>
Subscription ProviderContainer::listen(const P& provider, ProviderListener<typename P::Value> onChange,
                                       bool fireImmediately, ProviderErrorListener onError) {
    Batch batch(*this);
    return obtainAs(provider, nullptr, false)->addListener(std::move(onChange), std::move(onError), fireImmediately);
}

template <typename P>
std::shared_ptr<typename P::NotifierType> ProviderContainer::notifier(const P& provider) {
    Batch batch(*this);
    return obtainAs(provider, nullptr, false)->notifier();
}

template <typename P>
QCoro::Task<typename P::Data> ProviderContainer::future(const P& provider) {
    Batch batch(*this);
    return P::ElementType::wait(obtainAs(provider, nullptr, false));
}

} // namespace tarvel::state
