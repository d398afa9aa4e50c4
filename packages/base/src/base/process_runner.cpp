#include "base/process_runner.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <qcoro/qcoroprocess.h>

namespace tarvel {

namespace {
QString firstLine(const QByteArray& bytes) {
    const QString text = QString::fromUtf8(bytes).trimmed();
    if (text.isEmpty()) {
        return {};
    }
    return text.section(QLatin1Char('\n'), 0, 0).trimmed();
}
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
    auto process = std::make_unique<QProcess>();
    if (!request.environment.empty()) {
        auto env = QProcessEnvironment::systemEnvironment();
        for (const auto& [key, value] : request.environment) {
            env.insert(key, value);
        }
        process->setProcessEnvironment(env);
    }
    if (request.workingDirectory) {
        process->setWorkingDirectory(*request.workingDirectory);
    }
    process->setProgram(request.program);
    process->setArguments(request.arguments);
    process->start();
    // Starting is a fork and exec of a few milliseconds; waiting for it directly also catches a
    // program that cannot start at once instead of after the whole time-out.
    const bool unbounded = request.timeout.count() <= 0;
    const int waitMs = unbounded ? -1 : static_cast<int>(std::min<long long>(request.timeout.count(), INT32_MAX));
    const bool started = process->waitForStarted(unbounded ? 30000 : waitMs);
    auto coProcess = qCoro(*process);
    if (!started) {
        co_return result;
    }
    result.started = true;
    if (request.standardInput) {
        process->write(*request.standardInput);
    }
    process->closeWriteChannel();
    const bool finished = co_await coProcess.waitForFinished(waitMs);
    if (!finished) {
        result.timedOut = true;
        process->kill();
        process->waitForFinished(1000);
    }
    result.standardOutput = process->readAllStandardOutput();
    result.standardError = process->readAllStandardError();
    if (finished && process->exitStatus() == QProcess::NormalExit) {
        result.exitCode = process->exitCode();
    }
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
