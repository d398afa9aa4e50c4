#pragma once

#include <QMetaObject>
#include <QObject>
#include <QProcess>
#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

namespace tarvel {

/// The core executable could not be started.
class CoreProcessStartError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Runs a core as a child process ("-d <home> -f <config>"), records it in "<home>/mihomo.pid",
/// drains its output and stops it with SIGTERM, then SIGKILL.
class MihomoProcessController : public QObject {
    Q_OBJECT
public:
    struct Waits {
        /// How long a child has to exit after SIGTERM.
        std::chrono::milliseconds afterTerminate = std::chrono::seconds(5);
        /// How long after SIGKILL before the child is abandoned.
        std::chrono::milliseconds afterKill = std::chrono::seconds(3);
    };

    MihomoProcessController(QString executable, QString home, QObject* parent = nullptr);
    MihomoProcessController(QString executable, QString home, Waits waits, QObject* parent = nullptr);
    /// Kills a child that is still running.
    ~MihomoProcessController() override;

    [[nodiscard]] const QString& executable() const { return m_executable; }
    [[nodiscard]] const QString& home() const { return m_home; }
    /// True once the child has exited or could not be started; false while it runs.
    [[nodiscard]] bool exited() const { return m_exited; }
    /// The child's process id while one is held.
    [[nodiscard]] std::optional<qint64> processId() const;

    /// Starts the core on `configPath` unless one is running or being started. Throws
    /// CoreProcessStartError when the executable cannot be started.
    QCoro::Task<void> start(QString configPath);

    /// Stops the child; answers its exit code (the negative signal number when a signal ended it),
    /// or none when nothing ran or it outlived SIGKILL.
    QCoro::Task<std::optional<int>> stop();

private:
    void releaseReaders();

    QString m_executable;
    QString m_home;
    Waits m_waits;
    std::unique_ptr<QProcess> m_process;
    bool m_exited = false;
    /// A start is between its check and holding its child.
    bool m_starting = false;
    /// Bumped by stop, so a start still waiting on the orphan reap does not spawn afterwards.
    quint64 m_generation = 0;
    QMetaObject::Connection m_stdoutReader;
    QMetaObject::Connection m_stderrReader;
};

} // namespace tarvel
