#pragma once

#include "base/stream.h"

#include <QThreadPool>
#include <qcoro/qcorotask.h>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

namespace tarvel {

namespace detail {
template <typename R>
struct WorkerState {
    std::optional<R> value;
    std::exception_ptr error;
    bool done = false;
    std::coroutine_handle<> waiter;
};
template <>
struct WorkerState<void> {
    std::exception_ptr error;
    bool done = false;
    std::coroutine_handle<> waiter;
};
} // namespace detail

/// Runs blocking work (parsing a large document, digests, disk scans) on a pool thread and
/// completes back on the event loop with its result, so the window never stalls. `fn` must not
/// touch objects that live on the event loop's thread. Inside a coroutine, name the callable and the
/// task before awaiting (`auto task = runOnWorker(work); co_await task;`): GCC 12 destroys a
/// temporary lambda of a co_await expression twice.
template <typename F>
auto runOnWorker(F fn) -> QCoro::Task<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    auto state = std::make_shared<detail::WorkerState<R>>();
    struct Awaiter {
        detail::WorkerState<R>* state;
        F* fn;
        std::shared_ptr<detail::WorkerState<R>> keep;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) {
            state->waiter = h;
            QThreadPool::globalInstance()->start([keep = keep, fn = std::move(*fn)]() mutable {
                try {
                    if constexpr (std::is_void_v<R>) {
                        fn();
                    } else {
                        keep->value.emplace(fn());
                    }
                } catch (...) {
                    keep->error = std::current_exception();
                }
                detail::postToEventLoop([keep] {
                    keep->done = true;
                    keep->waiter.resume();
                });
            });
        }
        void await_resume() const noexcept {}
    };
    Awaiter awaiter{state.get(), &fn, state};
    co_await awaiter;
    if (state->error) {
        std::rethrow_exception(state->error);
    }
    if constexpr (!std::is_void_v<R>) {
        co_return std::move(*state->value);
    }
}

} // namespace tarvel
