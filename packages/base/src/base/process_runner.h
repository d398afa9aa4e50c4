#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace tarvel {

/// One run of an outside program: never through a shell (callers that need one name "/bin/sh"
/// themselves), with an optional standard input and a time-out after which the child is killed.
struct ProcessRequest {
    QString program;
    QStringList arguments;
    std::optional<QByteArray> standardInput;
    std::optional<QString> workingDirectory;
    /// Extra environment entries on top of the client's own.
    std::map<QString, QString> environment;
    /// Zero or less: no time-out (a run that waits for the user, for instance).
    std::chrono::milliseconds timeout = std::chrono::seconds(30);
};

struct ProcessResult {
    /// The exit code; -1 when the program could not start, was killed or crashed.
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
    bool started = false;
    bool timedOut = false;

    [[nodiscard]] bool ok() const { return started && !timedOut && exitCode == 0; }

    /// How a failed run is reported: the first line of standard error, else of standard output,
    /// else "exit " and the code.
    [[nodiscard]] QString failureText() const;
};

/// Runs outside programs. Platform adapters take one, so tests can point them at stand-ins or
/// script answers without a child process.
class ProcessRunner {
public:
    virtual ~ProcessRunner() = default;
    virtual QCoro::Task<ProcessResult> run(ProcessRequest request) = 0;
};

/// Runs real child processes, watched on the event loop. They are spawned, not forked, so a large
/// heap is not copied at every run.
class QProcessRunner final : public ProcessRunner {
public:
    QCoro::Task<ProcessResult> run(ProcessRequest request) override;
    /// The process-wide runner.
    static std::shared_ptr<ProcessRunner> shared();
};

/// Answers every run with a scripted function (for tests of callers that parse tool output).
class ScriptedProcessRunner final : public ProcessRunner {
public:
    using Script = std::function<ProcessResult(const ProcessRequest&)>;
    explicit ScriptedProcessRunner(Script script) : m_script(std::move(script)) {}
    QCoro::Task<ProcessResult> run(ProcessRequest request) override;

private:
    Script m_script;
};

} // namespace tarvel
