#pragma once

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace tarvel {

/// One pending result that any number of callers await (single-flight work): the task runs once,
/// every `get` gives its value or rethrows its failure, also after it has finished.
template <typename T>
class SharedTask {
public:
    /// Starts awaiting `task` at once.
    static std::shared_ptr<SharedTask> start(QCoro::Task<T> task) {
        auto shared = std::shared_ptr<SharedTask>(new SharedTask());
        drive(shared, std::move(task));
        return shared;
    }

    [[nodiscard]] bool done() const { return m_done; }
    [[nodiscard]] bool failed() const { return m_done && m_error != nullptr; }

    QCoro::Task<T> get() {
        // Keep this alive while waiting even if the owner drops it.
        auto self = m_self.lock();
        Waiter waiter{this};
        co_await waiter;
        if (m_error) {
            std::rethrow_exception(m_error);
        }
        // A local copy: QCoro moves from any non-const lvalue handed to co_return.
        T copy = *m_value;
        co_return copy;
    }

private:
    SharedTask() = default;

    struct Waiter {
        SharedTask* task;
        bool await_ready() const noexcept { return task->m_done; }
        void await_suspend(std::coroutine_handle<> h) { task->m_waiters.push_back(h); }
        void await_resume() const noexcept {}
    };

    static QCoro::Task<void> drive(std::shared_ptr<SharedTask> self, QCoro::Task<T> task) {
        self->m_self = self;
        try {
            self->m_value.emplace(co_await std::move(task));
        } catch (...) {
            self->m_error = std::current_exception();
        }
        self->m_done = true;
        auto waiters = std::move(self->m_waiters);
        for (auto h : waiters) {
            h.resume();
        }
    }

    bool m_done = false;
    std::optional<T> m_value;
    std::exception_ptr m_error;
    std::vector<std::coroutine_handle<>> m_waiters;
    std::weak_ptr<SharedTask> m_self;
};

} // namespace tarvel
