#pragma once

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <deque>
#include <memory>
#include <type_traits>
#include <utility>

namespace tarvel {

namespace detail {
template <typename T>
struct TaskResult;
template <typename T>
struct TaskResult<QCoro::Task<T>> {
    using type = T;
};
} // namespace detail

/// Runs asynchronous operations one at a time in the order they were queued. Each caller gets its
/// own result or failure; a failed operation does not stop the ones behind it. An operation must
/// never await another operation of the same queue (it would wait for itself).
template <typename F>
struct ResultOf {
    using type = typename detail::TaskResult<std::invoke_result_t<F>>::type;
};

class SerialQueue {
public:
    SerialQueue() : m_state(std::make_shared<State>()) {}
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    /// Queues `op` (a callable giving a QCoro::Task<T>) and completes with its result.
    template <typename F>
    auto run(F op) -> std::invoke_result_t<F> {
        // Named awaiters and no "co_return co_await": GCC 12 destroys some temporaries of those
        // expressions twice.
        Release release(m_state);
        Turn turn{release.state.get()};
        co_await turn;
        release.armed = true;
        auto task = op();
        if constexpr (std::is_void_v<typename ResultOf<F>::type>) {
            co_await task;
        } else {
            auto result = co_await task;
            co_return result;
        }
    }

    /// True while an operation runs or waits.
    [[nodiscard]] bool busy() const { return m_state->busy; }
    [[nodiscard]] std::size_t waiting() const { return m_state->waiters.size(); }

private:
    struct State {
        bool busy = false;
        std::deque<std::coroutine_handle<>> waiters;
    };
    struct Turn {
        State* state;
        bool await_ready() {
            if (!state->busy) {
                state->busy = true;
                return true;
            }
            return false;
        }
        void await_suspend(std::coroutine_handle<> h) { state->waiters.push_back(h); }
        void await_resume() const noexcept {}
    };
    struct Release {
        explicit Release(std::shared_ptr<State> s) : state(std::move(s)) {}
        Release(const Release&) = delete;
        ~Release() {
            if (armed) {
                handOver(state);
            }
        }
        std::shared_ptr<State> state;
        bool armed = false;
    };
    static void handOver(const std::shared_ptr<State>& state);

    std::shared_ptr<State> m_state;
};

} // namespace tarvel
