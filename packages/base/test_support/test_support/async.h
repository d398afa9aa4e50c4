#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <type_traits>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <ostream>

// Readable gtest output for Qt text types.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QByteArray& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) {
    *os << '[';
    for (qsizetype i = 0; i < l.size(); ++i) {
        *os << (i ? ", " : "") << '"' << l[i].toStdString() << '"';
    }
    *os << ']';
}
QT_END_NAMESPACE

namespace tarvel::test {

namespace detail {
/// Spins the event loop until `done` is set or `timeout` passes (then throws).
void spinUntilDone(const bool& done, std::chrono::milliseconds timeout);
} // namespace detail

/// Runs the event loop until `task` finishes (or `timeout` passes) and gives its result;
/// a failure of the task is rethrown here.
template <typename T>
T await(QCoro::Task<T> task, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    std::exception_ptr error;
    bool done = false;
    auto runner = [](QCoro::Task<T> t, auto& r, std::exception_ptr& e, bool& d) -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(t);
                r.emplace(true);
            } else {
                r.emplace(co_await std::move(t));
            }
        } catch (...) {
            e = std::current_exception();
        }
        d = true;
    };
    auto wrapper = runner(std::move(task), result, error, done);
    detail::spinUntilDone(done, timeout);
    if (error) {
        std::rethrow_exception(error);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*result);
    }
}



/// Spins the event loop until `condition` holds or `timeout` passes; answers the condition.
bool spinUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));

/// Spins the event loop for `duration`, delivering whatever is queued.
void spinFor(std::chrono::milliseconds duration);

/// Turns the event loop one pass at a time until `condition` holds or `timeout` passes; answers
/// the condition. A pass delivers what is ready once (a zero timer fires at most once in it), so a
/// test can look between two slices of work that the loop runs one per turn.
bool turnUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));

} // namespace tarvel::test

namespace tarvel::test {
/// The folder holding the built stand-ins (the proxy core, the macOS tools, ...).
QString toolsDir();
/// The path of one stand-in executable in toolsDir().
QString toolPath(const QString& name);
} // namespace tarvel::test
