#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <qcoro/qcorotask.h>

#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tarvel {

namespace detail {
/// Runs `fn` on the event loop after the current call returns; posted calls run in posting order.
void postToEventLoop(std::function<void()> fn);
} // namespace detail

/// A listener's hold on a stream; destroying it (or `cancel`) stops delivery at once, even for
/// events that were already queued.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : m_cancel(std::move(cancel)) {}
    Subscription(Subscription&& other) noexcept : m_cancel(std::exchange(other.m_cancel, {})) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            cancel();
            m_cancel = std::exchange(other.m_cancel, {});
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { cancel(); }

    void cancel() {
        if (auto fn = std::exchange(m_cancel, {})) {
            fn();
        }
    }
    [[nodiscard]] bool active() const { return static_cast<bool>(m_cancel); }

private:
    std::function<void()> m_cancel;
};

template <typename T>
class StreamController;

/// The listening side of a broadcast stream whose latest value is also readable.
/// Events are delivered on the event loop, after the publishing call has returned, in publishing
/// order, to the listeners that were subscribed when the event was published.
template <typename T>
class Stream {
public:
    using DataFn = std::function<void(const T&)>;
    using ErrorFn = std::function<void(std::exception_ptr)>;
    using DoneFn = std::function<void()>;

    Stream() : m_state(std::make_shared<State>()) {}

    [[nodiscard]] Subscription listen(DataFn onData, ErrorFn onError = {}, DoneFn onDone = {}) const {
        auto listener = std::make_shared<Listener>(Listener{std::move(onData), std::move(onError), std::move(onDone)});
        if (m_state->closed) {
            detail::postToEventLoop([listener] {
                if (!listener->cancelled && listener->onDone) {
                    listener->onDone();
                }
            });
        } else {
            m_state->listeners.push_back(listener);
        }
        std::weak_ptr<State> weak = m_state;
        return Subscription([weak, listener] {
            listener->cancelled = true;
            if (auto state = weak.lock()) {
                std::erase(state->listeners, listener);
            }
        });
    }

    /// The latest value published, if any.
    [[nodiscard]] std::optional<T> latest() const { return m_state->latest; }
    [[nodiscard]] bool isClosed() const { return m_state->closed; }
    [[nodiscard]] std::size_t listenerCount() const { return m_state->listeners.size(); }

    /// An already-closed stream with no events (an "empty stream").
    static Stream empty() {
        Stream s;
        s.m_state->closed = true;
        return s;
    }

    /// Waits for the next event: its value, none when the stream ends; an error is rethrown.
    QCoro::Task<std::optional<T>> next() const;

private:
    friend class StreamController<T>;

    struct Listener {
        DataFn onData;
        ErrorFn onError;
        DoneFn onDone;
        bool cancelled = false;
    };
    struct State {
        std::optional<T> latest;
        bool closed = false;
        std::vector<std::shared_ptr<Listener>> listeners;
    };

    std::shared_ptr<State> m_state;
};

/// The publishing side. Copies of `stream()` all see the same events.
template <typename T>
class StreamController {
public:
    StreamController() = default;
    explicit StreamController(T initial) { m_stream.m_state->latest = std::move(initial); }
    StreamController(const StreamController&) = delete;
    StreamController& operator=(const StreamController&) = delete;

    [[nodiscard]] Stream<T> stream() const { return m_stream; }
    [[nodiscard]] std::optional<T> latest() const { return m_stream.m_state->latest; }
    [[nodiscard]] bool isClosed() const { return m_stream.m_state->closed; }
    [[nodiscard]] bool hasListeners() const { return !m_stream.m_state->listeners.empty(); }

    /// Publishes a value: the getter answers it at once, listeners hear it later on the loop.
    void add(T value) {
        auto& state = *m_stream.m_state;
        if (state.closed) {
            return;
        }
        state.latest = value;
        auto targets = state.listeners;
        if (targets.empty()) {
            return;
        }
        detail::postToEventLoop([targets = std::move(targets), value = std::move(value)] {
            for (const auto& l : targets) {
                if (!l->cancelled && l->onData) {
                    l->onData(value);
                }
            }
        });
    }

    void addError(std::exception_ptr error) {
        auto& state = *m_stream.m_state;
        if (state.closed) {
            return;
        }
        auto targets = state.listeners;
        detail::postToEventLoop([targets = std::move(targets), error] {
            for (const auto& l : targets) {
                if (!l->cancelled && l->onError) {
                    l->onError(error);
                }
            }
        });
    }

    /// Ends the stream: listeners hear done once; later adds are ignored.
    void close() {
        auto& state = *m_stream.m_state;
        if (state.closed) {
            return;
        }
        state.closed = true;
        auto targets = std::exchange(state.listeners, {});
        detail::postToEventLoop([targets = std::move(targets)] {
            for (const auto& l : targets) {
                if (!l->cancelled && l->onDone) {
                    l->onDone();
                }
            }
        });
    }

    /// Ends the stream like `close` and completes once its listeners have heard done.
    QCoro::Task<void> closeAndWait();

private:
    Stream<T> m_stream;
};

template <typename T>
QCoro::Task<void> StreamController<T>::closeAndWait() {
    close();
    struct Shared {
        bool done = false;
        std::coroutine_handle<> waiter;
    };
    auto shared = std::make_shared<Shared>();
    // Posted after the done delivery, so it runs once every listener has heard it.
    detail::postToEventLoop([shared] {
        shared->done = true;
        if (auto h = std::exchange(shared->waiter, {})) {
            h.resume();
        }
    });
    struct Awaiter {
        Shared* shared;
        bool await_ready() const noexcept { return shared->done; }
        void await_suspend(std::coroutine_handle<> h) { shared->waiter = h; }
        void await_resume() const noexcept {}
    };
    Awaiter awaiter{shared.get()}; // named: see next()
    co_await awaiter;
}

template <typename T>
QCoro::Task<std::optional<T>> Stream<T>::next() const {
    struct Shared {
        std::optional<T> value;
        std::exception_ptr error;
        bool done = false;
        std::coroutine_handle<> waiter;
        Subscription sub;
    };
    auto shared = std::make_shared<Shared>();
    auto finish = [shared] {
        shared->done = true;
        shared->sub.cancel();
        if (auto h = std::exchange(shared->waiter, {})) {
            h.resume();
        }
    };
    shared->sub = listen(
        [shared, finish](const T& v) {
            if (!shared->done) {
                shared->value = v;
                finish();
            }
        },
        [shared, finish](std::exception_ptr e) {
            if (!shared->done) {
                shared->error = e;
                finish();
            }
        },
        [shared, finish] {
            if (!shared->done) {
                finish();
            }
        });
    struct Awaiter {
        Shared* shared;
        bool await_ready() const noexcept { return shared->done; }
        void await_suspend(std::coroutine_handle<> h) { shared->waiter = h; }
        void await_resume() const noexcept {}
    };
    // A named awaiter: GCC 12 destroys some temporaries of a co_await expression twice.
    Awaiter awaiter{shared.get()};
    co_await awaiter;
    if (shared->error) {
        std::rethrow_exception(shared->error);
    }
    co_return shared->value;
}

} // namespace tarvel
