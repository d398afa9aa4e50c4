#include "mihomo/mihomo_process_controller.h"

#include "mihomo/core_pid_file.h"

#include "base/child_process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

namespace tarvel {

namespace {

// How long a child may take to start (its program loaded) before the start counts as failed.
constexpr std::chrono::seconds kStartWait{30};

std::optional<int> exitCodeOf(const QProcess& process) {
    if (process.state() != QProcess::NotRunning) {
        return std::nullopt;
    }
    if (process.exitStatus() == QProcess::CrashExit) {
        return -process.exitCode();
    }
    return process.exitCode();
}

} // namespace

MihomoProcessController::MihomoProcessController(QString executable, QString home, QObject* parent)
    : MihomoProcessController(std::move(executable), std::move(home), Waits{}, parent) {}

MihomoProcessController::MihomoProcessController(QString executable, QString home, Waits waits, QObject* parent)
    : QObject(parent), m_executable(std::move(executable)), m_home(std::move(home)), m_waits(waits) {}

MihomoProcessController::~MihomoProcessController() {
    if (m_process && m_process->state() != QProcess::NotRunning) {
        releaseReaders();
        // The same sequence as stop, but the loop never waits for it: SIGTERM now, SIGKILL later
        // from the loop, and a child that outlives even that is given up.
        stopChildInBackground(std::move(m_process), m_waits.afterTerminate, m_waits.afterKill);
        QFile::remove(pidFileIn(m_home));
    }
}

std::optional<qint64> MihomoProcessController::processId() const {
    if (!m_process || m_process->processId() == 0) {
        return std::nullopt;
    }
    return m_process->processId();
}

QCoro::Task<void> MihomoProcessController::start(QString configPath) {
    // A start still waiting on the reap counts as started, so overlapping calls spawn one child.
    if (m_process || m_starting) {
        co_return;
    }
    m_starting = true;
    const quint64 generation = m_generation;
    QPointer<MihomoProcessController> self(this);
    QDir().mkpath(m_home);

    auto reaping = reapOrphanOffThread(m_home);
    co_await reaping;
    if (!self) {
        co_return;
    }
    m_starting = false;
    if (generation != m_generation) {
        co_return; // stopped while we waited
    }

    m_exited = false;
    auto process = std::make_unique<QProcess>();
    process->setProgram(m_executable);
    process->setArguments({QStringLiteral("-d"), m_home, QStringLiteral("-f"), configPath});
    process->setWorkingDirectory(m_home);
    QProcess* raw = process.get();
    connect(raw, &QProcess::finished, this, [this] { m_exited = true; });
    process->start();
    // Held while it starts, so a stop meanwhile finds it; the start is awaited, never blocked on.
    m_process = std::move(process);
    m_starting = true;
    auto starting = waitForChildStart(raw, kStartWait);
    const bool started = co_await starting;
    if (!self) {
        co_return;
    }
    m_starting = false;
    if (m_process.get() != raw) {
        co_return; // stopped while it started: the stop owns the child now
    }
    if (!started) {
        m_exited = true;
        const std::string reason = raw->errorString().toStdString();
        // A child still starting after the wait is ended in the background; a failed one is gone.
        stopChildInBackground(std::move(m_process), m_waits.afterTerminate, m_waits.afterKill);
        throw CoreProcessStartError("cannot start " + m_executable.toStdString() + ": " + reason);
    }

    QFile pidFile(pidFileIn(m_home));
    if (pidFile.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        pidFile.write(QByteArray::number(raw->processId()) + '\n' +
                      QFile::encodeName(QFileInfo(m_executable).absoluteFilePath()));
    }

    // Drained so the child never blocks on a full pipe.
    m_stdoutReader = connect(raw, &QProcess::readyReadStandardOutput, this, [raw] { raw->readAllStandardOutput(); });
    m_stderrReader = connect(raw, &QProcess::readyReadStandardError, this, [raw] { raw->readAllStandardError(); });
}

QCoro::Task<std::optional<int>> MihomoProcessController::stop() {
    ++m_generation;
    if (!m_process) {
        co_return std::nullopt;
    }
    std::unique_ptr<QProcess> process = std::move(m_process);
    QPointer<MihomoProcessController> self(this);
    const Waits waits = m_waits;
    const QString pidPath = pidFileIn(m_home);

    if (process->state() != QProcess::NotRunning) {
        process->terminate();
        auto terminating = waitForChildExit(process.get(), waits.afterTerminate);
        bool done = co_await terminating;
        if (!done && process->state() != QProcess::NotRunning) {
            process->kill();
            auto killing = waitForChildExit(process.get(), waits.afterKill);
            done = co_await killing;
        }
    }
    const std::optional<int> code = exitCodeOf(*process);

    if (self) {
        releaseReaders();
    }
    QObject::disconnect(process.get(), nullptr, nullptr, nullptr);
    // One that outlived SIGKILL is let go rather than blocked on; the object goes when it exits.
    releaseChildProcess(std::move(process));
    if (QFileInfo::exists(pidPath)) {
        QFile::remove(pidPath);
    }
    co_return code;
}

void MihomoProcessController::releaseReaders() {
    QObject::disconnect(m_stdoutReader);
    QObject::disconnect(m_stderrReader);
    m_stdoutReader = {};
    m_stderrReader = {};
}

} // namespace tarvel
