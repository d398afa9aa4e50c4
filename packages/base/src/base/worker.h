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

/// The one thread that does the work on whole configuration documents: parsing, composing,
/// writing out and freeing them. Such work peaks at tens of MB; the allocator keeps a high-water
/// mark per thread that ever held one, so on the shared pool each follow or refresh would leave
/// its peak with another thread. On one thread that never ends the peak is held in one place, and
/// a large job gives it back as it ends (`DocumentJob`).
/// None once the process is ending.
QThreadPool* documentWorkerPool();

/// Held for the length of one job on the document thread. A job that took the thread some
/// milliseconds of work (a document's text, tree or written form: megabytes) ends by handing the
/// heap pages it freed back to the system; without that the allocator keeps them, resident, for
/// the thread's next job, which may not come for hours. A small job (a poll's answer) costs two
/// clock reads and gives back nothing.
class DocumentJob {
public:
    DocumentJob();
    ~DocumentJob();
    DocumentJob(const DocumentJob&) = delete;
    DocumentJob& operator=(const DocumentJob&) = delete;

private:
    long long m_startNs;
};

namespace detail {
template <typename F>
auto runOnPool(QThreadPool* pool, F fn) -> QCoro::Task<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    auto state = std::make_shared<detail::WorkerState<R>>();
    struct Awaiter {
        QThreadPool* pool;
        detail::WorkerState<R>* state;
        F* fn;
        std::shared_ptr<detail::WorkerState<R>> keep;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) {
            state->waiter = h;
            pool->start([keep = keep, fn = std::move(*fn)]() mutable {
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
    Awaiter awaiter{pool, state.get(), &fn, state};
    co_await awaiter;
    if (state->error) {
        std::rethrow_exception(state->error);
    }
    if constexpr (!std::is_void_v<R>) {
        co_return std::move(*state->value);
    }
}
} // namespace detail

/// Runs blocking work (digests, disk scans, small files) on a pool thread and completes back on
/// the event loop with its result, so the window never stalls. `fn` must not touch objects that
/// live on the event loop's thread. Inside a coroutine, name the callable and the task before
/// awaiting (`auto task = runOnWorker(work); co_await task;`): GCC 12 destroys a temporary lambda
/// of a co_await expression twice.
template <typename F>
auto runOnWorker(F fn) -> QCoro::Task<std::invoke_result_t<F>> {
    return detail::runOnPool(QThreadPool::globalInstance(), std::move(fn));
}

/// As `runOnWorker`, on the document thread (`documentWorkerPool`): for work on a whole
/// subscription or session configuration, its text, its tree or its written form. Such jobs run
/// one after another.
template <typename F>
auto runOnDocumentWorker(F fn) -> QCoro::Task<std::invoke_result_t<F>> {
    return detail::runOnPool(documentWorkerPool(), [fn = std::move(fn)]() mutable {
        const DocumentJob job;
        // Moved in here so that what the work holds (a body, a tree) is freed within the job.
        F work = std::move(fn);
        return work();
    });
}

} // namespace tarvel
