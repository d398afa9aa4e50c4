#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace tarvel::host::test {

/// A helper program run as a child for a test: started, its standard output read line by line
/// until a line shows it ready, and ended with SIGTERM (SIGKILL when it does not end in time).
class ToolChild {
public:
    ToolChild() = default;
    ~ToolChild();
    ToolChild(const ToolChild&) = delete;
    ToolChild& operator=(const ToolChild&) = delete;

    /// Starts `program` and waits for a line of its output for which `ready` holds; answers that
    /// line, or an empty string (the test failed) when none comes in time.
    QString start(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
                  const std::function<bool(const QString&)>& ready, int timeoutMs);
    /// Every line read so far.
    [[nodiscard]] const QStringList& lines() const { return m_lines; }
    /// SIGTERM, then waits; answers whether it ended by itself.
    bool stop(int timeoutMs = 30000);
    [[nodiscard]] bool running() const { return m_process.state() != QProcess::NotRunning; }
    [[nodiscard]] qint64 processId() const { return m_process.processId(); }
    [[nodiscard]] QString standardError() { return QString::fromLocal8Bit(m_process.readAllStandardError()); }

private:
    QProcess m_process;
    QByteArray m_pending;
    QStringList m_lines;
};

/// The processes (but this one and `except`) whose executable, working folder, command line or
/// environment names `folder`: what a run in that folder left behind (every child of the host
/// inherits its home and temporary folder, so a stand-in tool it ran shows too, while the same
/// tools run by other tests at the same time do not). Each is "pid: command line".
[[nodiscard]] QStringList processesOf(const QString& folder, const QList<qint64>& except = {});

/// The folder of the build's stand-in tools: TARVEL_TOOLS_DIR, else the build's own.
[[nodiscard]] QString standInToolsDir();

} // namespace tarvel::host::test
