#pragma once

#include "base/clock.h"
#include "base/process_runner.h"
#include "base/yaml_json.h"
#include "service/helper_program.h"
#include "service/helper_service.h"

#include <chrono>
#include <memory>
#include <stdexcept>

namespace tarvel {

/// The helper's answer could not be read (no JSON line, or one that does not parse).
class HelperAnswerException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The waits of the helper pipe.
struct HelperPipeTiming {
    std::chrono::milliseconds request = std::chrono::seconds(20);
    std::chrono::milliseconds installCore = std::chrono::seconds(300);
    int healthTries = 12;
    Duration healthPause = std::chrono::milliseconds(350);
};

/// Drives the helper service through its command-line program: "--json" and a command, one JSON
/// line as the answer.
class WindowsHelperServicePipe final : public HelperService, public HelperProgram {
public:
    using Timing = HelperPipeTiming;

    WindowsHelperServicePipe(QString helperPath, std::shared_ptr<ProcessRunner> runner,
                             std::shared_ptr<Clock> clock = Clock::system(), Timing timing = {},
                             QString powershell = QStringLiteral("powershell"));

    [[nodiscard]] const QString& helperPath() const override { return m_helperPath; }

    QCoro::Task<HelperStatus> status() override;
    QCoro::Task<bool> health() override;
    QCoro::Task<bool> waitForHealth() override;
    QCoro::Task<void> install() override;
    QCoro::Task<void> uninstall() override;
    QCoro::Task<QString> installCore(QString version) override;
    QCoro::Task<QString> rollbackCore() override;

    /// One request: the answer object, or EngineException "service_unavailable" on time-out,
    /// HelperAnswerException when the output holds no readable answer.
    QCoro::Task<Json> request(QString command, QStringList arguments, std::chrono::milliseconds timeout);

    /// The first line of `output` that, trimmed, begins with "{", parsed as a JSON object.
    static Json answerLine(const QByteArray& output);
    /// The PowerShell script that runs the helper elevated with `verb` and exits with its status.
    static QString elevationScript(const QString& helperPath, const QString& verb);

private:
    QCoro::Task<QString> coreRequest(QString command, QStringList arguments, std::chrono::milliseconds timeout);
    QCoro::Task<void> elevated(QString verb);

    QString m_helperPath;
    std::shared_ptr<ProcessRunner> m_runner;
    std::shared_ptr<Clock> m_clock;
    Timing m_timing;
    QString m_powershell;
};

} // namespace tarvel
