#include "base/child_process.h"

#include "base/detached.h"
#include "base/stream.h"

#include <QPointer>
#include <QTimer>

#include <coroutine>
#include <functional>

namespace tarvel {

namespace {

// Resumes `handle` exactly once and always from a fresh turn of the loop, never inside the
// process's own signal: at the first of what `watch` connects, the process going away, or the time
// being up. Every connection lives on one context, so once it is gone nothing reaches the handle.
template <typename Watch>
void resumeOnce(QProcess* process, std::chrono::milliseconds timeout, std::coroutine_handle<> handle, Watch watch) {
    auto* context = new QObject();
    auto done = std::make_shared<bool>(false);
    const std::function<void()> finish = [handle, context, done] {
        if (*done) {
            return;
        }
        *done = true;
        context->deleteLater();
        detail::postToEventLoop([handle] { handle.resume(); });
    };
    watch(context, finish);
    QObject::connect(process, &QObject::destroyed, context, finish);
    QTimer::singleShot(timeout, context, finish);
}

// Resumes once the process has left its starting state.
struct StartWait {
    QPointer<QProcess> process;
    std::chrono::milliseconds timeout;

    bool await_ready() const noexcept { return !process || process->state() != QProcess::Starting; }
    void await_suspend(std::coroutine_handle<> handle) {
        QProcess* watched = process;
        resumeOnce(watched, timeout, handle, [watched](QObject* context, const std::function<void()>& finish) {
            QObject::connect(watched, &QProcess::stateChanged, context, [finish](QProcess::ProcessState state) {
                if (state != QProcess::Starting) {
                    finish();
                }
            });
        });
    }
    bool await_resume() const noexcept { return process && process->state() == QProcess::Running; }
};

// Resumes once the child has ended. QCoro 0.8's waitForFinished is not used: its exit slot is
// queued on the process and a disconnect does not recall a queued call, so when the exit and the
// timeout land in one turn the timeout resumes the waiter and the queued exit then resumes the
// wait's frame after it has been freed.
struct ExitWait {
    QPointer<QProcess> process;
    std::chrono::milliseconds timeout;

    bool await_ready() const noexcept { return !process || process->state() == QProcess::NotRunning; }
    void await_suspend(std::coroutine_handle<> handle) {
        QProcess* watched = process;
        resumeOnce(watched, timeout, handle, [watched](QObject* context, const std::function<void()>& finish) {
            QObject::connect(watched, &QProcess::finished, context, finish);
        });
    }
    bool await_resume() const noexcept { return process && process->state() == QProcess::NotRunning; }
};

QCoro::Task<void> stopSteps(std::unique_ptr<QProcess> process, std::chrono::milliseconds grace,
                            std::chrono::milliseconds killWait) {
    if (process->state() != QProcess::NotRunning) {
        process->terminate();
        auto terminating = waitForChildExit(process.get(), grace);
        const bool ended = co_await terminating;
        if (!ended && process->state() != QProcess::NotRunning) {
            process->kill();
            auto killing = waitForChildExit(process.get(), killWait);
            co_await killing;
        }
    }
    releaseChildProcess(std::move(process));
}

} // namespace

QCoro::Task<bool> waitForChildStart(QProcess* process, std::chrono::milliseconds timeout) {
    StartWait wait{process, timeout};
    const bool running = co_await wait;
    co_return running;
}

QCoro::Task<bool> waitForChildExit(QProcess* process, std::chrono::milliseconds timeout) {
    ExitWait wait{process, timeout};
    const bool ended = co_await wait;
    co_return ended;
}

void releaseChildProcess(std::unique_ptr<QProcess> process) {
    if (!process) {
        return;
    }
    QProcess* released = process.release();
    // Nothing of the caller's may run off its signals any more.
    QObject::disconnect(released, nullptr, nullptr, nullptr);
    if (released->state() == QProcess::NotRunning) {
        // This may run inside the process's own finished signal: deleted after it.
        released->deleteLater();
        return;
    }
    QObject::connect(released, &QProcess::finished, released, &QObject::deleteLater);
}

void stopChildInBackground(std::unique_ptr<QProcess> process, std::chrono::milliseconds grace,
                           std::chrono::milliseconds killWait) {
    if (!process) {
        return;
    }
    QObject::disconnect(process.get(), nullptr, nullptr, nullptr);
    startDetached(stopSteps(std::move(process), grace, killWait), QStringLiteral("stopping a child process"));
}

} // namespace tarvel
