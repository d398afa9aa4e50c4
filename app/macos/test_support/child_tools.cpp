/*
 * Runs a helper program for a test and, separately, searches /proc for processes tied to a folder.
 * Output goes from the pipe into a byte buffer, is cut into lines there, and the lines are offered
 * to the caller's readiness test until one fits. The child is stopped by the destructor at the
 * latest, so its life is bound to the object.
 */
#include "child_tools.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace tarvel::host::test {

ToolChild::~ToolChild() {
    stop(5000);
}

QString ToolChild::start(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
                         const std::function<bool(const QString&)>& ready, int timeoutMs) {
    m_process.setProcessEnvironment(environment);
    m_process.setProgram(program);
    m_process.setArguments(arguments);
    m_process.start();
    if (!m_process.waitForStarted(timeoutMs)) {
        ADD_FAILURE() << program.toStdString() << " did not start: " << m_process.errorString().toStdString();
        return {};
    }
    QElapsedTimer timer;
    timer.start();
    qsizetype seen = 0;
    while (timer.elapsed() < timeoutMs) {
        // Waits in slices of at most 200 ms, so that the deadline and the end of the child are
        // noticed even when it prints nothing.
        m_process.waitForReadyRead(200);
        m_pending += m_process.readAllStandardOutput();
        qsizetype end = 0;
        while ((end = m_pending.indexOf('\n')) >= 0) {
            // Takes whole lines only; a half-received line stays in m_pending until its newline
            // arrives.
            m_lines << QString::fromUtf8(m_pending.left(end)).trimmed();
            m_pending.remove(0, end + 1);
        }
        for (; seen < m_lines.size(); ++seen) {
            if (ready(m_lines[seen])) {
                return m_lines[seen];
            }
        }
        // Looked at after the lines, so a ready line printed just before the child ended still
        // counts.
        if (m_process.state() == QProcess::NotRunning) {
            break;
        }
    }
    ADD_FAILURE() << program.toStdString() << " never reported ready; output: " << m_lines.join('\n').toStdString()
                  << "; stderr: " << standardError().toStdString();
    return {};
}

bool ToolChild::stop(int timeoutMs) {
    if (m_process.state() == QProcess::NotRunning) {
        return true;
    }
    ::kill(static_cast<pid_t>(m_process.processId()), SIGTERM);
    if (m_process.waitForFinished(timeoutMs)) {
        return true;
    }
    m_process.kill();
    // Lets QProcess collect the killed child; the answer stays false because SIGTERM was not
    // enough.
    m_process.waitForFinished(timeoutMs);
    return false;
}

QStringList processesOf(const QString& folder, const QList<qint64>& except) {
    QStringList found;
    const QString clean = QDir::cleanPath(folder);
    const QByteArray needle = clean.toLocal8Bit();
    const qint64 self = QCoreApplication::applicationPid();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        // Entries of /proc that are not numbers are not processes.
        if (!ok || pid == self || except.contains(pid)) {
            continue;
        }
        const QString base = QStringLiteral("/proc/") + entry;
        auto read = [&](const char* name) {
            QFile file(base + QLatin1Char('/') + QLatin1String(name));
            // A process may end during the scan or refuse access; its file then reads as empty and
            // matches nothing.
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        const QByteArray cmdline = read("cmdline");
        const QString exe = QFileInfo(base + QStringLiteral("/exe")).symLinkTarget();
        const QString cwd = QFileInfo(base + QStringLiteral("/cwd")).symLinkTarget();
        if (exe.startsWith(clean) || cwd.startsWith(clean) || cmdline.contains(needle) || read("environ").contains(needle)) {
            QByteArray shown = cmdline;
            // The kernel separates the arguments with NUL bytes; spaces make them readable, as in
            // "42: /tmp/x/tool --flag".
            found << QStringLiteral("%1: %2").arg(pid).arg(QString::fromLocal8Bit(shown.replace('\0', ' ')).trimmed());
        }
    }
    return found;
}

QString standInToolsDir() {
    const QString fromEnv = qEnvironmentVariable("TARVEL_TOOLS_DIR");
    return fromEnv.isEmpty() ? QStringLiteral(TARVEL_HOST_TOOLS_DIR) : fromEnv;
}

} // namespace tarvel::host::test
