#pragma once

#include "base/stream.h"
#include "state/element_base.h"
#include "state/provider_base.h"
#include "state/provider_errors.h"

#include <qcoro/qcorotask.h>

#include <deque>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace tarvel::state {

/// The root of the state graph: holds every built provider's value, rebuilds dependents when a
/// value changes and tells listeners. Rules:
/// - a value equal to the last (`==`) changes nothing further;
/// - every change reaches listeners on its own and in order (two sets in one turn: two calls);
/// - the dependents of a change rebuild once each, in dependency order, before listeners run;
/// - an auto-dispose provider is disposed on a queued turn after its last listener and watcher
///   left, so leaving and returning within one turn causes no rebuild;
/// - destroying the container disposes dependents before what they depend on.
/// Everything runs on the event loop's thread.
class ProviderContainer {
public:
    explicit ProviderContainer(std::vector<Override> overrides = {});
    ~ProviderContainer();
    ProviderContainer(const ProviderContainer&) = delete;
    ProviderContainer& operator=(const ProviderContainer&) = delete;

    /// The provider's current value, building it when needed. A plain provider's build failure
    /// is rethrown here; asynchronous kinds give an `AsyncValue`.
    template <typename P>
    typename P::Value read(const P& provider);

    /// Calls `onChange` for every change of the provider's value from now on (and at once with no
    /// previous value when `fireImmediately`); keeps the provider alive until the subscription
    /// ends. `onError` hears a plain provider's build failures.
    template <typename P>
    [[nodiscard]] Subscription listen(const P& provider, ProviderListener<typename P::Value> onChange,
                                      bool fireImmediately = false, ProviderErrorListener onError = {});

    /// The current notifier of a notifier provider (building it when needed).
    template <typename P>
    std::shared_ptr<typename P::NotifierType> notifier(const P& provider);

    /// Waits for an asynchronous provider's value: its data, or its error rethrown. One wait is
    /// shared by all callers; it follows rebuilds to the newest result and fails with
    /// `ProviderDisposedError` when the provider is disposed first.
    template <typename P>
    QCoro::Task<typename P::Data> future(const P& provider);

    /// Rebuilds the provider if it is built; its dependents follow when its value changes.
    void invalidate(const ProviderBase& provider);
    /// Whether the provider is built in this container.
    [[nodiscard]] bool exists(const ProviderBase& provider) const;

    /// Disposes every provider, dependents first. Later use fails with `ProviderDisposedError`.
    void dispose();
    [[nodiscard]] bool disposed() const { return m_disposed; }

    /// Groups changes: rebuilds and listeners wait until the outermost batch ends, then run.
    class Batch {
    public:
        explicit Batch(ProviderContainer& c) : m_c(c) { ++m_c.m_busy; }
        ~Batch() {
            if (--m_c.m_busy == 0) {
                m_c.flush();
            }
        }
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        ProviderContainer& m_c;
    };


private:
    friend class Ref;
    template <typename>
    friend class detail::ValueElement;
    template <typename>
    friend class detail::AsyncElement;
    friend class NotifierBase;

    template <typename P>
    std::shared_ptr<typename P::ElementType> obtainAs(const P& provider, detail::ElementBase* requester, bool watch) {
        return std::static_pointer_cast<typename P::ElementType>(obtain(provider, requester, watch));
    }
    /// The provider's element, built and fresh; with `watch`, `requester` now depends on it.
    std::shared_ptr<detail::ElementBase> obtain(const ProviderBase& provider, detail::ElementBase* requester, bool watch);
    /// Records a change of `element`'s value: dependents turn dirty, `notify` runs after them.
    void changed(detail::ElementBase& element, std::function<void()> notify);
    void listenerLeft(detail::ElementBase& element);
    void markDirty(detail::ElementBase& element);
    void build(detail::ElementBase& element);
    void rebuild(detail::ElementBase& element);
    void closeScope(detail::ElementBase& element);
    void disposeElement(detail::ElementBase& element);
    void scheduleDisposeCheck(detail::ElementBase& element);
    void checkCycle(detail::ElementBase& requester, detail::ElementBase& target) const;
    void flush();

    std::unordered_map<const ProviderBase*, std::shared_ptr<const ProviderBase>> m_overrides;
    std::unordered_map<const ProviderBase*, std::shared_ptr<detail::ElementBase>> m_elements;
    std::vector<detail::ElementBase*> m_dirty;
    std::deque<std::function<void()>> m_notifications;
    std::vector<detail::ElementBase*> m_building;
    std::uint64_t m_serial = 0;
    int m_busy = 0;
    bool m_flushing = false;
    bool m_disposed = false;
};

} // namespace tarvel::state
