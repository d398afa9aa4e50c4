#include "base/process_runner.h"

#include "base/stream.h"

#include <QFile>
#include <QProcessEnvironment>
#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

extern char** environ;

namespace tarvel {

namespace {
QString firstLine(const QByteArray& bytes) {
    const QString text = QString::fromUtf8(bytes).trimmed();
    if (text.isEmpty()) {
        return {};
    }
    return text.section(QLatin1Char('\n'), 0, 0).trimmed();
}

// A pipe whose ends other children do not inherit.
bool makePipe(int fds[2]) {
    if (::pipe(fds) != 0) {
        return false;
    }
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
    return true;
}

// A notifier may be the one whose signal is running: it goes after that signal.
void retire(std::unique_ptr<QSocketNotifier>& notifier) {
    if (notifier) {
        notifier->setEnabled(false);
        notifier.release()->deleteLater();
    }
}

// One child run by `QProcessRunner`: its pipes, what it wrote and how it ended. Loop-owned.
class Child {
public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        m_inNotifier.reset();
        m_outNotifier.reset();
        m_errNotifier.reset();
        m_exitNotifier.reset();
        closeAll();
        // A run abandoned while the child lives: do not leave it running or unreaped.
        if (m_pid > 0 && !m_status) {
            ::kill(m_pid, SIGKILL);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
    }

    /// Starts the program; false when it could not start.
    bool spawn(const ProcessRequest& request) {
        int in[2] = {-1, -1};
        int out[2] = {-1, -1};
        int err[2] = {-1, -1};
        if (!makePipe(in) || !makePipe(out) || !makePipe(err)) {
            for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) {
                if (fd >= 0) {
                    ::close(fd);
                }
            }
            return false;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        QByteArray directory;
        if (request.workingDirectory) {
            directory = QFile::encodeName(*request.workingDirectory);
            posix_spawn_file_actions_addchdir_np(&actions, directory.constData());
        }
        // The child starts with default signal handling and mask, as after a plain fork and exec.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &all);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

        std::vector<QByteArray> argStore;
        argStore.push_back(QFile::encodeName(request.program));
        for (const QString& argument : request.arguments) {
            argStore.push_back(argument.toLocal8Bit());
        }
        std::vector<char*> argv;
        for (QByteArray& argument : argStore) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        std::vector<QByteArray> envStore;
        std::vector<char*> envp;
        char** environment = environ;
        if (!request.environment.empty()) {
            auto env = QProcessEnvironment::systemEnvironment();
            for (const auto& [key, value] : request.environment) {
                env.insert(key, value);
            }
            for (const QString& entry : env.toStringList()) {
                envStore.push_back(entry.toLocal8Bit());
            }
            for (QByteArray& entry : envStore) {
                envp.push_back(entry.data());
            }
            envp.push_back(nullptr);
            environment = envp.data();
        }
        // A spawn, not a fork: the client's memory is not copied, which takes long on a large heap.
        const int spawned = ::posix_spawnp(&m_pid, argv[0], &actions, &attributes, argv.data(), environment);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        m_in = in[1];
        m_out = out[0];
        m_err = err[0];
        if (spawned != 0) {
            m_pid = -1;
            closeAll();
            return false;
        }
        for (int fd : {m_in, m_out, m_err}) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        }
        return true;
    }

    /// Feeds `input` and gathers the output until the child exits (or `waitMs` passes: the child is
    /// killed, `timedOut` set); calls `onDone` once, from a posted call.
    void watch(QByteArray input, int waitMs, std::function<void()> onDone) {
        m_onDone = std::move(onDone);
        m_input = std::move(input);
        writeInput();
        m_outNotifier = readNotifier(m_out, m_stdout);
        m_errNotifier = readNotifier(m_err, m_stderr);
#ifdef SYS_pidfd_open
        m_pidfd = static_cast<int>(::syscall(SYS_pidfd_open, m_pid, 0));
#endif
        if (m_pidfd >= 0) {
            m_exitNotifier = std::make_unique<QSocketNotifier>(m_pidfd, QSocketNotifier::Read);
            QObject::connect(m_exitNotifier.get(), &QSocketNotifier::activated, [this] { reap(); });
        } else {
            // No process descriptor here: look for the exit every few milliseconds.
            m_reapTimer.setInterval(2);
            QObject::connect(&m_reapTimer, &QTimer::timeout, [this] { reap(); });
            m_reapTimer.start();
        }
        if (waitMs >= 0) {
            m_deadline.setSingleShot(true);
            QObject::connect(&m_deadline, &QTimer::timeout, [this] {
                m_timedOut = true;
                ::kill(m_pid, SIGKILL);
            });
            m_deadline.start(waitMs);
        }
        reap();
    }

    [[nodiscard]] bool timedOut() const { return m_timedOut; }
    /// The exit code, or -1 when the child was killed or crashed.
    [[nodiscard]] int exitCode() const {
        return m_status && WIFEXITED(*m_status) && !m_timedOut ? WEXITSTATUS(*m_status) : -1;
    }
    [[nodiscard]] const QByteArray& standardOutput() const { return m_stdout; }
    [[nodiscard]] const QByteArray& standardError() const { return m_stderr; }

private:
    std::unique_ptr<QSocketNotifier> readNotifier(int fd, QByteArray& into) {
        auto notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, [this, fd, &into] {
            if (drain(fd, into)) {
                closeRead(fd);
            }
        });
        return notifier;
    }

    /// Reads what the pipe holds; true at its end.
    static bool drain(int fd, QByteArray& into) {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                into.append(buffer, n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                return n == 0 || errno != EAGAIN;
            }
        }
    }

    void closeRead(int fd) {
        if (fd == m_out && m_out >= 0) {
            retire(m_outNotifier);
            ::close(m_out);
            m_out = -1;
        } else if (fd == m_err && m_err >= 0) {
            retire(m_errNotifier);
            ::close(m_err);
            m_err = -1;
        }
    }

    void writeInput() {
        while (m_in >= 0 && m_written < m_input.size()) {
            // A child that exits without reading must not end the client with SIGPIPE.
            sigset_t pipe;
            sigset_t old;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipe, &old);
            const ssize_t n = ::write(m_in, m_input.constData() + m_written, static_cast<size_t>(m_input.size() - m_written));
            const int error = errno;
            if (n < 0 && error == EPIPE) {
                const timespec now{0, 0};
                sigtimedwait(&pipe, nullptr, &now);
            }
            pthread_sigmask(SIG_SETMASK, &old, nullptr);
            if (n > 0) {
                m_written += n;
            } else if (n < 0 && error == EINTR) {
                continue;
            } else if (n < 0 && error == EAGAIN) {
                if (!m_inNotifier) {
                    m_inNotifier = std::make_unique<QSocketNotifier>(m_in, QSocketNotifier::Write);
                    QObject::connect(m_inNotifier.get(), &QSocketNotifier::activated, [this] { writeInput(); });
                }
                return;
            } else {
                break;
            }
        }
        retire(m_inNotifier);
        if (m_in >= 0) {
            ::close(m_in);
            m_in = -1;
        }
    }

    void reap() {
        if (m_status) {
            return;
        }
        int status = 0;
        pid_t done = 0;
        do {
            done = ::waitpid(m_pid, &status, WNOHANG);
        } while (done < 0 && errno == EINTR);
        if (done == 0) {
            return;
        }
        m_status = done == m_pid ? status : -1;
        // What it wrote before it ended is in the pipes; a grandchild holding them is not waited for.
        if (m_out >= 0) {
            drain(m_out, m_stdout);
        }
        if (m_err >= 0) {
            drain(m_err, m_stderr);
        }
        closeAll();
        m_reapTimer.stop();
        m_deadline.stop();
        if (auto onDone = std::move(m_onDone)) {
            detail::postToEventLoop(std::move(onDone));
        }
    }

    void closeAll() {
        retire(m_inNotifier);
        retire(m_outNotifier);
        retire(m_errNotifier);
        retire(m_exitNotifier);
        for (int* fd : {&m_in, &m_out, &m_err, &m_pidfd}) {
            if (*fd >= 0) {
                ::close(*fd);
                *fd = -1;
            }
        }
    }

    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    int m_err = -1;
    int m_pidfd = -1;
    QByteArray m_input;
    qsizetype m_written = 0;
    QByteArray m_stdout;
    QByteArray m_stderr;
    std::optional<int> m_status;
    bool m_timedOut = false;
    std::unique_ptr<QSocketNotifier> m_inNotifier;
    std::unique_ptr<QSocketNotifier> m_outNotifier;
    std::unique_ptr<QSocketNotifier> m_errNotifier;
    std::unique_ptr<QSocketNotifier> m_exitNotifier;
    QTimer m_reapTimer;
    QTimer m_deadline;
    std::function<void()> m_onDone;
};

/// Resumes the awaiting run when its child has ended.
struct ChildEnd {
    std::shared_ptr<Child> child;
    QByteArray input;
    int waitMs;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        child->watch(std::move(input), waitMs, [handle] { handle.resume(); });
    }
    void await_resume() const noexcept {}
};
} // namespace

QString ProcessResult::failureText() const {
    if (const QString err = firstLine(standardError); !err.isEmpty()) {
        return err;
    }
    if (const QString out = firstLine(standardOutput); !out.isEmpty()) {
        return out;
    }
    return QStringLiteral("exit %1").arg(exitCode);
}

QCoro::Task<ProcessResult> QProcessRunner::run(ProcessRequest request) {
    ProcessResult result;
    auto child = std::make_shared<Child>();
    if (!child->spawn(request)) {
        co_return result;
    }
    result.started = true;
    const bool unbounded = request.timeout.count() <= 0;
    const int waitMs = unbounded ? -1 : static_cast<int>(std::min<long long>(request.timeout.count(), INT32_MAX));
    ChildEnd ended{child, request.standardInput.value_or(QByteArray()), waitMs};
    co_await ended;
    result.timedOut = child->timedOut();
    result.exitCode = child->exitCode();
    result.standardOutput = child->standardOutput();
    result.standardError = child->standardError();
    co_return result;
}

std::shared_ptr<ProcessRunner> QProcessRunner::shared() {
    static const std::shared_ptr<ProcessRunner> runner = std::make_shared<QProcessRunner>();
    return runner;
}

QCoro::Task<ProcessResult> ScriptedProcessRunner::run(ProcessRequest request) {
    co_return m_script(request);
}

} // namespace tarvel
