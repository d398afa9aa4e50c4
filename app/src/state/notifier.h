#pragma once

#include "state/async_value.h"
#include "state/provider_base.h"
#include "state/ref.h"
#include "state/value_element.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <string>
#include <type_traits>

namespace tarvel::state {

namespace detail {
template <typename N>
class NotifierElement;
template <typename N>
class AsyncNotifierElement;
} // namespace detail

/// What every notifier shares: its build's reference. A new notifier is made for every build;
/// one whose provider rebuilt or was disposed is no longer `mounted` and its setters change
/// nothing. A notifier's coroutine keeps it alive across `co_await` by holding
/// `sharedSelf<MyNotifier>()`.
class NotifierBase : public std::enable_shared_from_this<NotifierBase> {
public:
    virtual ~NotifierBase() = default;

    [[nodiscard]] const Ref& ref() const { return m_ref; }
    /// Whether this notifier is still its provider's current one.
    [[nodiscard]] bool mounted() const { return m_ref.mounted(); }

protected:
    template <typename Self>
    std::shared_ptr<Self> sharedSelf() {
        return std::static_pointer_cast<Self>(shared_from_this());
    }
    /// The element this notifier publishes to while it is current, else none.
    [[nodiscard]] std::shared_ptr<detail::ElementBase> liveElement() const;

private:
    template <typename>
    friend class detail::NotifierElement;
    template <typename>
    friend class detail::AsyncNotifierElement;
    Ref m_ref;
};

/// A notifier with a synchronous build and a settable state.
template <typename T>
class Notifier : public NotifierBase {
public:
    using State = T;

    /// The first state; runs on every build of the provider (with a new notifier).
    virtual T build() = 0;

    /// The current state; `ProviderDisposedError` once this notifier is no longer current.
    [[nodiscard]] T state() const {
        auto element = liveElement();
        if (!element) {
            throw ProviderDisposedError("the notifier's provider was rebuilt or disposed");
        }
        return static_cast<detail::ValueElement<T>&>(*element).get();
    }
    /// Publishes a new state; an equal one changes nothing. Ignored once this notifier is no
    /// longer current.
    void setState(T next) {
        if (auto element = liveElement()) {
            auto& e = static_cast<detail::ValueElement<T>&>(*element);
            ProviderContainer::Batch batch(e.container());
            e.publish(std::move(next));
        }
    }
};

/// A notifier with an asynchronous build; its state is an `AsyncValue<T>`.
template <typename T>
class AsyncNotifier : public NotifierBase {
public:
    using Data = T;

    /// The first value; a failure becomes the provider's error.
    virtual QCoro::Task<T> build() = 0;

    [[nodiscard]] AsyncValue<T> state() const {
        auto element = liveElement();
        if (!element) {
            throw ProviderDisposedError("the notifier's provider was rebuilt or disposed");
        }
        return static_cast<detail::AsyncElement<T>&>(*element).current();
    }
    /// Publishes a new state; ignored once this notifier is no longer current. A state set while
    /// the build still runs wins over what the build then gives.
    void setState(AsyncValue<T> next) {
        if (auto element = liveElement()) {
            m_setWhileBuilding = m_setWhileBuilding || !m_built;
            auto& e = static_cast<detail::AsyncElement<T>&>(*element);
            ProviderContainer::Batch batch(e.container());
            e.publish(std::move(next));
        }
    }
    void setValue(T value) { setState(AsyncValue<T>::data(std::move(value))); }
    /// Waits for the provider's current load (the build, or a later rebuild).
    [[nodiscard]] QCoro::Task<T> future() const {
        auto element = liveElement();
        if (!element) {
            throw ProviderDisposedError("the notifier's provider was rebuilt or disposed");
        }
        return detail::AsyncElement<T>::wait(std::static_pointer_cast<detail::AsyncElement<T>>(element));
    }

private:
    template <typename N>
    friend class detail::AsyncNotifierElement;
    bool m_built = false;
    bool m_setWhileBuilding = false;
};

namespace detail {
template <typename N>
class NotifierElement final : public ValueElement<typename N::State> {
public:
    using Factory = std::function<std::shared_ptr<N>()>;
    NotifierElement(ProviderContainer& c, const ProviderBase& origin, std::shared_ptr<const Factory> factory)
        : ValueElement<typename N::State>(c, origin), m_factory(std::move(factory)) {}

    [[nodiscard]] std::shared_ptr<N> notifier() const { return m_notifier; }

protected:
    void performBuild(const Ref& ref) override {
        try {
            auto n = (*m_factory)();
            n->m_ref = ref;
            m_notifier = n;
            this->publish(n->build());
        } catch (...) {
            this->publishError(std::current_exception());
        }
    }

private:
    std::shared_ptr<const Factory> m_factory;
    std::shared_ptr<N> m_notifier;
};

template <typename N>
class AsyncNotifierElement final : public AsyncElement<typename N::Data> {
public:
    using Data = typename N::Data;
    using Factory = std::function<std::shared_ptr<N>()>;
    AsyncNotifierElement(ProviderContainer& c, const ProviderBase& origin, std::shared_ptr<const Factory> factory)
        : AsyncElement<Data>(c, origin), m_factory(std::move(factory)) {}

    [[nodiscard]] std::shared_ptr<N> notifier() const { return m_notifier; }

protected:
    void performBuild(const Ref& ref) override {
        std::shared_ptr<N> n;
        try {
            n = (*m_factory)();
        } catch (...) {
            this->publish(this->current().failed(std::current_exception()));
            return;
        }
        n->m_ref = ref;
        m_notifier = n;
        // The step holds the notifier, so its build coroutine outlives a rebuild.
        this->template start<Data>([n] { return n->build(); }, [n](AsyncElement<Data>& e, Data value) {
            n->m_built = true;
            // A set made while the build ran is newer than what the build read.
            if (!std::exchange(n->m_setWhileBuilding, false)) {
                e.publish(AsyncValue<Data>::data(std::move(value)));
            }
        });
    }

private:
    std::shared_ptr<const Factory> m_factory;
    std::shared_ptr<N> m_notifier;
};

template <typename N>
std::function<std::shared_ptr<N>()> defaultFactory() {
    if constexpr (std::is_default_constructible_v<N>) {
        return [] { return std::make_shared<N>(); };
    } else {
        return {};
    }
}
} // namespace detail

namespace detail {
/// What both notifier provider kinds share: a factory of notifiers, replaceable by an override.
template <typename N, typename Element>
class NotifierProviderKind : public ProviderBase {
public:
    using NotifierType = N;
    using ElementType = Element;
    using Factory = std::function<std::shared_ptr<N>()>;

    explicit NotifierProviderKind(std::string name, Lifetime lifetime = Lifetime::keepAlive)
        : NotifierProviderKind(std::move(name), defaultFactory<N>(), lifetime) {}
    NotifierProviderKind(std::string name, Factory factory, Lifetime lifetime = Lifetime::keepAlive)
        : ProviderBase(std::move(name), lifetime), m_factory(std::make_shared<const Factory>(std::move(factory))) {}

    /// Builds with another notifier (a test's fake subclass of `N`).
    [[nodiscard]] Override overrideWith(Factory factory) const {
        return {this, std::make_shared<NotifierProviderKind>(name(), std::move(factory), lifetime())};
    }

protected:
    std::shared_ptr<ElementBase> createElement(ProviderContainer& c, const ProviderBase& origin) const override {
        return std::make_shared<ElementType>(c, origin, m_factory);
    }

private:
    std::shared_ptr<const Factory> m_factory;
};
} // namespace detail

/// A provider whose value is the state of a `Notifier` subclass `N`.
template <typename N>
class NotifierProvider : public detail::NotifierProviderKind<N, detail::NotifierElement<N>> {
public:
    using Value = typename N::State;
    using detail::NotifierProviderKind<N, detail::NotifierElement<N>>::NotifierProviderKind;
};

/// A provider whose value is the `AsyncValue` state of an `AsyncNotifier` subclass `N`.
template <typename N>
class AsyncNotifierProvider : public detail::NotifierProviderKind<N, detail::AsyncNotifierElement<N>> {
public:
    using Data = typename N::Data;
    using Value = AsyncValue<Data>;
    using detail::NotifierProviderKind<N, detail::AsyncNotifierElement<N>>::NotifierProviderKind;
};

/// The notifier of a `StateProvider`: a settable value and nothing more.
template <typename T>
class StateController final : public Notifier<T> {
public:
    explicit StateController(std::function<T(Ref)> initial) : m_initial(std::move(initial)) {}
    T build() override { return m_initial(this->ref()); }
    void set(T value) { this->setState(std::move(value)); }

private:
    std::function<T(Ref)> m_initial;
};

/// A settable state holder: `container.notifier(p)->set(v)`.
template <typename T>
class StateProvider : public NotifierProvider<StateController<T>> {
public:
    StateProvider(std::string name, std::function<T(Ref)> initial, Lifetime lifetime = Lifetime::keepAlive)
        : NotifierProvider<StateController<T>>(std::move(name), factoryOf(std::move(initial)), lifetime) {}

    [[nodiscard]] Override overrideWithValue(T value) const {
        return this->overrideWith(factoryOf([value = std::move(value)](Ref) { return value; }));
    }

private:
    static typename NotifierProvider<StateController<T>>::Factory factoryOf(std::function<T(Ref)> initial) {
        return [initial = std::move(initial)] { return std::make_shared<StateController<T>>(initial); };
    }
};

} // namespace tarvel::state
