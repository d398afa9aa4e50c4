#pragma once

#include <QHash>
#include <QString>
#include <qcoro/qcorotask.h>

#include <coroutine>
#include <vector>

namespace tarvel {

/// The writes into a data folder (the stores' files, the event log) as one gate, so that the
/// folder can be deleted with nothing writing into it and nothing recreates it afterwards: while a
/// folder is held, new writes under it wait; once it is stopped, they are dropped. One per process,
/// keyed by folder; the event loop's thread only.
class DataFolderWrites final {
public:
    static DataFolderWrites& instance();

    /// One write under way; ends when destroyed. A write that was not admitted must not happen.
    class Admission {
    public:
        Admission() = default;
        explicit Admission(QString path) : m_path(std::move(path)) {}
        Admission(Admission&& other) noexcept : m_path(std::exchange(other.m_path, QString())) {}
        Admission& operator=(Admission&& other) noexcept;
        Admission(const Admission&) = delete;
        Admission& operator=(const Admission&) = delete;
        ~Admission();

        [[nodiscard]] explicit operator bool() const { return !m_path.isEmpty(); }

    private:
        QString m_path;
    };

    /// Admits a write of `path`: waits while a folder holding it is held; refused once it is stopped.
    QCoro::Task<Admission> admit(QString path);
    /// Holds new writes under `folder` and completes once the writes under way there have ended.
    QCoro::Task<void> hold(QString folder);
    /// Lets the held writes go on, or (`stopForGood`) drops them and every later one.
    void release(const QString& folder, bool stopForGood);

    [[nodiscard]] bool stopped(const QString& path) const;

private:
    /// Suspends until the next change of a gate or of the writes under way.
    struct NextChange {
        DataFolderWrites* writes;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) { writes->m_waiting.push_back(handle); }
        void await_resume() const noexcept {}
    };
    void changed();

    enum class Gate { open, held, stopped };
    [[nodiscard]] Gate gateOf(const QString& path) const;
    [[nodiscard]] bool busyUnder(const QString& folder) const;
    void leave(const QString& path);

    QHash<QString, Gate> m_folders;
    QHash<QString, int> m_underWay;
    std::vector<std::coroutine_handle<>> m_waiting;
};

} // namespace tarvel
