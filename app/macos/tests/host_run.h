#pragma once

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace tarvel::host::test {

/// How long a child may take to answer (ASan builds on a machine busy with other tests).
inline constexpr int kChildTimeoutMs = 90000;

/// The real `Tarvel` run as a child process, offscreen, in a bundle laid out in a temporary folder:
/// "Tarvel.app/Contents/MacOS/Tarvel" (a copy of the built host) and, unless there is none,
/// "Tarvel.app/Contents/Frameworks/App.framework/App" (a link to the given library). The child's
/// home, data, temporary folder (which holds the deep-link socket) and tray record lie in the
/// temporary folder too.
class HostRun {
public:
    explicit HostRun(const QString& appLibrary);
    ~HostRun();

    void start(const QProcessEnvironment& extra = {});

    /// The first output line (a JSON object) not taken yet for which `matches` holds; the others
    /// stay for later questions.
    /// Fails the test and answers an empty object when none comes in time.
    QJsonObject waitFor(const std::function<bool(const QJsonObject&)>& matches, int timeoutMs = kChildTimeoutMs);
    QJsonObject waitForType(const QString& type) {
        return waitFor([&](const QJsonObject& o) { return o.value("type").toString() == type; });
    }
    /// Sends a command to the stub App.
    void send(const QJsonObject& command);
    /// Calls a plug-in method through the stub App and answers its reply.
    QJsonObject invoke(const QString& channel, const QString& method, const QJsonValue& argument = {});
    /// Sends a ping and waits for the answer: the child's loop is still running.
    bool answersPing();

    bool waitForExit(int timeoutMs = kChildTimeoutMs);
    [[nodiscard]] int exitCode() const { return m_process.exitCode(); }
    [[nodiscard]] QProcess::ExitStatus exitStatus() const { return m_process.exitStatus(); }
    [[nodiscard]] QString standardError();

    [[nodiscard]] QString path(const QString& relative) const { return m_dir.filePath(relative); }
    [[nodiscard]] QString tempDir() const { return m_dir.filePath("tmp"); }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QByteArray m_pending;
    QList<QJsonObject> m_unread;
    QByteArray m_stderr;
    int m_nextId = 1;
};

} // namespace tarvel::host::test
