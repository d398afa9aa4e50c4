/*
 * Stores one provider element's value, failure and listeners, and for asynchronous kinds turns a
 * coroutine's outcome into an `AsyncValue` state. A new value goes through `publish`, which stores
 * it, hands the container a notification for the listeners and then calls the `published` hook.
 * `start` runs a step and applies its outcome directly if it is already there on return, or later
 * through `mutate`. In `AsyncElement`, `published` and `unmounted` settle the one gate behind
 * `wait`, so all callers waiting at that moment get the same result.
 */
#pragma once

#include "base/detached.h"
#include "base/shared_task.h"
#include "base/stream.h"
#include "state/async_value.h"
#include "state/element_base.h"
#include "state/provider_container.h"
#include "state/provider_errors.h"
#include "state/ref.h"

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace tarvel::state::detail {

/// An element holding a value of type `V` (or, for plain kinds, a build failure) and its listeners.
template <typename V>
class ValueElement : public ElementBase {
public:
    using ElementBase::ElementBase;

    /// The current value; a build failure is rethrown.
    V get() const {
        // The error is tested first because `publishError` leaves the old value in `m_value`; that
        // stale value must not hide the failure.
        if (m_error) {
            std::rethrow_exception(m_error);
        }
        if (!m_value) {
            throw std::logic_error(name() + " has no value yet");
        }
        return *m_value;
    }

    /// Sets the value; an equal one changes nothing.
    void publish(V next) {
        // An equal value counts as a change while an error is stored: it has to clear the error
        // and tell the listeners.
        if (m_value && !m_error && sameValue(*m_value, next)) {
            return;
        }
        // After a failure listeners get no previous value, although `m_value` still holds the one
        // from before it.
        std::optional<V> previous = m_error ? std::nullopt : m_value;
        m_value = next;
        m_error = nullptr;
        std::function<void()> notify;
        if (!m_listeners.empty()) {
            // The notification owns a copy of the list, so a callback may add or cancel listeners
            // during the loop. The entries themselves are shared, so the `active` flag still shows
            // a cancellation made after the copy.
            notify = [targets = m_listeners, previous = std::move(previous), next = std::move(next)] {
                for (const auto& t : targets) {
                    if (t->active && t->onChange) {
                        t->onChange(previous, next);
                    }
                }
            };
        }
        // The container is told even without listeners, then with an empty function. The new state
        // is stored before this call, so whatever reads the element from here on sees it.
        m_container.changed(*this, std::move(notify));
        published();
    }

    /// Records a build failure; readers get it rethrown.
    void publishError(std::exception_ptr error) {
        // Only the error is set: `m_value` keeps its last value, and `published` is not called.
        m_error = error;
        std::function<void()> notify;
        if (!m_listeners.empty()) {
            notify = [targets = m_listeners, error] {
                for (const auto& t : targets) {
                    if (t->active && t->onError) {
                        t->onError(error);
                    }
                }
            };
        }
        m_container.changed(*this, std::move(notify));
    }

    Subscription addListener(ProviderListener<V> onChange, ProviderErrorListener onError, bool fireImmediately) {
        auto entry = std::make_shared<Entry>(Entry{std::move(onChange), std::move(onError)});
        m_listeners.push_back(entry);
        // The subscription holds the element weakly, so a forgotten subscription does not keep it
        // alive.
        std::weak_ptr<ElementBase> weak = weak_from_this();
        Subscription subscription([weak, entry] {
            // The flag drops before the entry leaves the list, because a notification already made
            // holds its own copy of the list and checks only the flag.
            entry->active = false;
            if (auto element = weak.lock()) {
                auto& self = static_cast<ValueElement&>(*element);
                std::erase(self.m_listeners, entry);
                self.m_container.listenerLeft(self);
            }
        });
        // This runs before the caller has the subscription in hand. With neither a value nor an
        // error stored, nothing is called.
        if (fireImmediately) {
            if (m_error) {
                if (entry->onError) {
                    entry->onError(m_error);
                }
            } else if (m_value && entry->onChange) {
                entry->onChange(std::nullopt, *m_value);
            }
        }
        return subscription;
    }

protected:
    struct Entry {
        ProviderListener<V> onChange;
        ProviderErrorListener onError;
        bool active = true;
    };

    [[nodiscard]] bool hasListeners() const override { return !m_listeners.empty(); }
    void unmounted() override {
        // Clearing the list alone would not reach notifications that still hold these entries, so
        // each is switched off first.
        for (const auto& l : m_listeners) {
            l->active = false;
        }
        m_listeners.clear();
    }
    /// After a new value was stored.
    virtual void published() {}

    /// Runs `fn` as one change of the graph from outside a build (a completion, a stream event,
    /// a notifier's setter): rebuilds and listeners follow when it returns.
    template <typename F>
    void mutate(F&& fn) {
        // The batch must stay a named local: it ends when `fn` has returned or thrown, so
        // everything `fn` publishes falls inside it.
        ProviderContainer::Batch batch(m_container);
        fn();
    }

    std::optional<V> m_value;
    // When set, it takes precedence over `m_value`.
    std::exception_ptr m_error;
    std::vector<std::shared_ptr<Entry>> m_listeners;
};

/// What an asynchronous step gave: a value or a failure.
template <typename R>
struct Outcome {
    std::optional<R> value;
    std::exception_ptr error;
};

// `make` is a by-value parameter and so lives in the coroutine's frame, which keeps a lambda's
// captures alive while its task is suspended. A throw from `make` itself and a throw from the
// awaited task both become the outcome's error.
template <typename R>
QCoro::Task<void> driveOutcome(std::function<QCoro::Task<R>()> make, std::function<void(Outcome<R>)> deliver) {
    Outcome<R> out;
    try {
        auto task = make();
        out.value.emplace(co_await task);
    } catch (...) {
        out.error = std::current_exception();
    }
    // Delivery stands outside the try block, so an exception thrown by `deliver` is not mistaken
    // for a failure of the step.
    deliver(std::move(out));
}

template <typename T>
QCoro::Task<T> readyTask(T value) {
    co_return value;
}

/// An element whose value is an `AsyncValue<T>`, with the one shared wait for its next result.
template <typename T>
class AsyncElement : public ValueElement<AsyncValue<T>> {
public:
    using ValueElement<AsyncValue<T>>::ValueElement;

    // An element that has not published anything yet counts as loading.
    [[nodiscard]] AsyncValue<T> current() const { return this->m_value ? *this->m_value : AsyncValue<T>::loading(); }

    /// Waits for the element's next settled state (see `ProviderContainer::future`).
    static QCoro::Task<T> wait(std::shared_ptr<AsyncElement> element) {
        const std::string name = element->name();
        if (!element->mounted()) {
            throw ProviderDisposedError(name + " was disposed");
        }
        const AsyncValue<T> now = element->current();
        // A settled state answers at once, without creating a gate.
        if (!now.isLoading()) {
            if (now.hasError()) {
                std::rethrow_exception(now.error());
            }
            T copy = *now.value();
            co_return copy;
        }
        auto pending = element->sharedWait();
        // The waiter lets go of the element before it suspends, so waiting does not keep it alive.
        // `pending` keeps the shared task, and `unmounted` fails that task if the element goes
        // first.
        element.reset();
        auto task = pending->get();
        T value = co_await task;
        co_return value;
    }

protected:
    /// Starts one asynchronous step of the current build. Its outcome goes to `onValue` (or
    /// becomes the error) only while that build is still current; a superseded one is dropped.
    /// A step that completes at once skips the loading state.
    template <typename R>
    void start(std::function<QCoro::Task<R>()> make, std::function<void(AsyncElement&, R)> onValue) {
        // Shared by `start` and the delivery callback; `sync` is true while `startDetached` is
        // still on the stack.
        struct Start {
            bool sync = true;
            std::optional<Outcome<R>> immediate;
        };
        auto st = std::make_shared<Start>();
        std::weak_ptr<BuildScope> scope = this->m_scope;
        std::weak_ptr<AsyncElement> self = std::static_pointer_cast<AsyncElement>(this->shared_from_this());
        auto deliver = [st, scope, self, onValue](Outcome<R> out) {
            // The step finished inside `startDetached`: its outcome is parked here and `start`
            // applies it below, before any loading state is published.
            if (st->sync) {
                st->immediate = std::move(out);
                return;
            }
            auto element = self.lock();
            auto live = scope.lock();
            // The outcome is dropped if the element is gone, or if the build that started the step
            // is gone or no longer active.
            if (!element || !live || !live->active) {
                return;
            }
            element->mutate([&] { element->apply(std::move(out), onValue); });
        };
        startDetached(driveOutcome<R>(std::move(make), std::move(deliver)), QString::fromStdString(this->name()));
        // This must follow `startDetached` directly: an outcome that came later with the flag
        // still up would be parked and never read.
        st->sync = false;
        if (st->immediate) {
            apply(std::move(*st->immediate), onValue);
        } else {
            this->publish(this->buildIsRefresh() ? current().refreshing() : current().reloading());
        }
    }

    void published() override {
        // A loading state leaves the gate closed, so callers of `wait` stay suspended through it.
        if (!this->m_value->isLoading()) {
            if (this->m_value->hasError()) {
                resolve(std::nullopt, this->m_value->error());
            } else {
                resolve(*this->m_value->value(), nullptr);
            }
        }
    }

    void unmounted() override {
        // Without this, callers suspended in `wait` would never resume once the element is
        // unmounted.
        resolve(std::nullopt, std::make_exception_ptr(ProviderDisposedError(this->name() + " was disposed")));
        ValueElement<AsyncValue<T>>::unmounted();
    }

private:
    struct Gate {
        std::optional<T> value;
        std::exception_ptr error;
        bool done = false;
        std::coroutine_handle<> waiter;
    };
    // Room for one waiter is enough: only `settle` awaits a gate, and further callers join through
    // the `SharedTask`. The raw pointer stays valid because `settle` holds the gate in its own
    // frame.
    struct GateAwaiter {
        Gate* gate;
        bool await_ready() const noexcept { return gate->done; }
        void await_suspend(std::coroutine_handle<> h) { gate->waiter = h; }
        void await_resume() const noexcept {}
    };

    template <typename R>
    void apply(Outcome<R> out, const std::function<void(AsyncElement&, R)>& onValue) {
        if (out.error) {
            this->publish(current().failed(out.error));
        } else {
            // Nothing is published here for a success; `onValue` decides what becomes of the
            // result.
            onValue(*this, std::move(*out.value));
        }
    }

    std::shared_ptr<SharedTask<T>> sharedWait() {
        // Gate and task are made together by the first caller and dropped together in `resolve`;
        // later callers share the task.
        if (!m_wait) {
            m_gate = std::make_shared<Gate>();
            m_wait = SharedTask<T>::start(settle(m_gate));
        }
        return m_wait;
    }

    static QCoro::Task<T> settle(std::shared_ptr<Gate> gate) {
        GateAwaiter awaiter{gate.get()};
        co_await awaiter;
        if (gate->error) {
            std::rethrow_exception(gate->error);
        }
        T copy = *gate->value;
        co_return copy;
    }

    /// Settles the pending wait. Its callers resume on a queued turn, never inside a rebuild.
    void resolve(std::optional<T> value, std::exception_ptr error) {
        // The members are emptied first, so a later `wait` gets a new gate and a second `resolve`
        // finds none and returns.
        auto gate = std::exchange(m_gate, nullptr);
        m_wait.reset();
        if (!gate) {
            return;
        }
        gate->value = std::move(value);
        gate->error = std::move(error);
        // If `settle` has not reached its await yet, it sees `done` and goes on without
        // suspending.
        gate->done = true;
        tarvel::detail::postToEventLoop([gate] {
            // Taking the handle out means it is resumed once at most; it is empty when nobody
            // suspended on the gate.
            if (auto h = std::exchange(gate->waiter, {})) {
                h.resume();
            }
        });
    }

    std::shared_ptr<Gate> m_gate;
    std::shared_ptr<SharedTask<T>> m_wait;
};

} // namespace tarvel::state::detail
