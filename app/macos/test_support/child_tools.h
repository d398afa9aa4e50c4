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

/// A virtual X display of the test's own (Xvfb, 1440x900, 24 bits, no TCP), with a system tray on
/// it (tools/bin/tray_host) so that App makes its tray icon and menu.
class VirtualDisplay {
public:
    VirtualDisplay() = default;
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    /// Starts the server and the tray; fails the test when either is missing or does not come up.
    void start(const QString& toolsDir);
    void stop();
    /// ":N", or empty before start().
    [[nodiscard]] const QString& display() const { return m_display; }
    /// The ids of the display's own processes (the server and the tray host).
    [[nodiscard]] QList<qint64> processIds() const;

private:
    ToolChild m_server;
    ToolChild m_tray;
    QString m_display;
};

/// The processes (but this one and `except`) whose executable, working folder, command line or
/// environment names `folder`: what a run in that folder left behind (every child of the host
/// inherits its home and temporary folder, so a stand-in tool it ran shows too, while the same
/// tools run by other tests at the same time do not). Each is "pid: command line".
[[nodiscard]] QStringList processesOf(const QString& folder, const QList<qint64>& except = {});

/// The folder of the build's stand-in tools: TARVEL_TOOLS_DIR, else the build's own.
[[nodiscard]] QString standInToolsDir();

} // namespace tarvel::host::test
