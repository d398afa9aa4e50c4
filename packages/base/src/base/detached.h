#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <utility>

namespace tarvel {

/// Where failures of detached tasks are reported; by default a warning on the Qt log.
void setDetachedFailureReporter(std::function<void(const QString& what, const QString& error)> reporter);

namespace detail {
void reportDetachedFailure(const QString& what, const QString& error);
QString describeCurrentException();
} // namespace detail

/// Starts a task that nobody awaits. Every failure is caught and reported instead of being
/// dropped silently (as QCoro does) or escaping into the event loop.
template <typename T>
void startDetached(QCoro::Task<T> task, QString what = {}) {
    [](QCoro::Task<T> t, QString label) -> QCoro::Task<void> {
        try {
            co_await std::move(t);
        } catch (...) {
            detail::reportDetachedFailure(label, detail::describeCurrentException());
        }
    }(std::move(task), std::move(what));
}

/// Calls `fn` (giving a QCoro::Task) and detaches the task; a failure thrown before the task
/// exists is caught too.
template <typename F>
void runDetached(F&& fn, QString what = {}) {
    try {
        startDetached(std::forward<F>(fn)(), what);
    } catch (...) {
        detail::reportDetachedFailure(what, detail::describeCurrentException());
    }
}

} // namespace tarvel
