#include "service/other_hosts/windows_helper_service_pipe.h"

#include "service/other_hosts/powershell_quote.h"
#include "vpn_engine/engine_error_code.h"
#include "vpn_engine/engine_exception.h"

#include <QRegularExpression>
#include <QStringDecoder>

namespace tarvel {

namespace {
EngineException unavailable() {
    return EngineException(QString(EngineErrorCode::serviceUnavailable));
}

bool isOk(const Json& answer) {
    const auto it = answer.find("ok");
    return it != answer.end() && it->is_boolean() && it->get<bool>();
}

bool isTrue(const Json& answer, const char* key) {
    const auto it = answer.find(key);
    return it != answer.end() && it->is_boolean() && it->get<bool>();
}

// A text field: none when absent or null; a value of another type is an unreadable answer.
std::optional<QString> optionalText(const Json& answer, const char* key) {
    const auto it = answer.find(key);
    if (it == answer.end() || it->is_null()) {
        return std::nullopt;
    }
    if (!it->is_string()) {
        throw HelperAnswerException(std::string("\"") + key + "\" is not a text");
    }
    return QString::fromStdString(it->get<std::string>());
}

QString strictUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        throw HelperAnswerException("the helper's output is not UTF-8");
    }
    return text;
}
} // namespace

WindowsHelperServicePipe::WindowsHelperServicePipe(QString helperPath, std::shared_ptr<ProcessRunner> runner,
                                                   std::shared_ptr<Clock> clock, Timing timing, QString powershell)
    : m_helperPath(std::move(helperPath)), m_runner(std::move(runner)), m_clock(std::move(clock)), m_timing(timing),
      m_powershell(std::move(powershell)) {}

Json WindowsHelperServicePipe::answerLine(const QByteArray& output) {
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    const QStringList lines = strictUtf8(output).split(lineBreak);
    for (const QString& line : lines) {
        const QString trimmed = line.trimmed();
        if (!trimmed.startsWith(QLatin1Char('{'))) {
            continue;
        }
        const Json json = Json::parse(trimmed.toStdString(), nullptr, false);
        if (json.is_discarded() || !json.is_object()) {
            throw HelperAnswerException("the helper's answer line is not a JSON object");
        }
        return json;
    }
    throw HelperAnswerException("no JSON response line");
}

QCoro::Task<Json> WindowsHelperServicePipe::request(QString command, QStringList arguments,
                                                    std::chrono::milliseconds timeout) {
    ProcessRequest req;
    req.program = m_helperPath;
    req.arguments = QStringList{QStringLiteral("--json"), command} + arguments;
    req.timeout = timeout;
    auto running = m_runner->run(req);
    const ProcessResult result = co_await running;
    if (result.timedOut) {
        throw unavailable();
    }
    if (!result.started) {
        throw HelperAnswerException("the helper program did not start");
    }
    strictUtf8(result.standardError); // both streams are read as strict UTF-8
    co_return answerLine(result.standardOutput);
}

QCoro::Task<HelperStatus> WindowsHelperServicePipe::status() {
    try {
        auto pinging = request(QStringLiteral("ping"), QStringList(), m_timing.request);
        const Json answer = co_await pinging;
        if (!isOk(answer)) {
            co_return HelperStatus::notInstalled();
        }
        HelperStatus s;
        s.installed = true;
        s.running = true;
        s.coreRunning = isTrue(answer, "coreRunning");
        s.tunUp = isTrue(answer, "tunUp");
        s.wintunPresent = isTrue(answer, "wintunPresent");
        s.coreError = optionalText(answer, "coreError");
        s.corePath = optionalText(answer, "corePath");
        if (s.corePath && s.corePath->isEmpty()) {
            s.corePath.reset();
        }
        co_return s;
    } catch (...) {
        co_return HelperStatus::notInstalled();
    }
}

QCoro::Task<bool> WindowsHelperServicePipe::health() {
    try {
        auto asking = request(QStringLiteral("health"), QStringList(), m_timing.request);
        const Json answer = co_await asking;
        co_return isOk(answer);
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<bool> WindowsHelperServicePipe::waitForHealth() {
    for (int i = 0; i < m_timing.healthTries; ++i) {
        auto checking = health();
        const bool healthy = co_await checking;
        if (healthy) {
            co_return true;
        }
        auto pausing = m_clock->sleep(m_timing.healthPause);
        co_await pausing;
    }
    co_return false;
}

QCoro::Task<QString> WindowsHelperServicePipe::coreRequest(QString command, QStringList arguments,
                                                           std::chrono::milliseconds timeout) {
    Json answer;
    try {
        auto asking = request(command, arguments, timeout);
        answer = co_await asking;
    } catch (...) {
        throw unavailable();
    }
    if (isOk(answer)) {
        const auto it = answer.find("corePath");
        if (it != answer.end() && it->is_string() && !it->get<std::string>().empty()) {
            co_return QString::fromStdString(it->get<std::string>());
        }
        throw unavailable();
    }
    const auto error = answer.find("error");
    if (error != answer.end() && error->is_string() && !error->get<std::string>().empty()) {
        throw EngineException(QString::fromStdString(error->get<std::string>()));
    }
    throw unavailable();
}

QCoro::Task<QString> WindowsHelperServicePipe::installCore(QString version) {
    const QStringList arguments{version};
    auto installing = coreRequest(QStringLiteral("installcore"), arguments, m_timing.installCore);
    auto path = co_await installing;
    co_return path;
}

QCoro::Task<QString> WindowsHelperServicePipe::rollbackCore() {
    auto rollingBack = coreRequest(QStringLiteral("rollbackcore"), QStringList(), m_timing.request);
    auto path = co_await rollingBack;
    co_return path;
}

QString WindowsHelperServicePipe::elevationScript(const QString& helperPath, const QString& verb) {
    const QString quoted = powerShellSingleQuoted(helperPath);
    return QStringLiteral("$ErrorActionPreference='Stop';try{$p=Start-Process -FilePath '") + quoted +
           QStringLiteral("' -ArgumentList '") + verb +
           QStringLiteral("' -Verb RunAs -Wait -PassThru;exit $p.ExitCode}catch{exit 1}");
}

QCoro::Task<void> WindowsHelperServicePipe::elevated(QString verb) {
    ProcessRequest req;
    req.program = m_powershell;
    req.arguments = {QStringLiteral("-NoProfile"), QStringLiteral("-NonInteractive"), QStringLiteral("-Command"),
                     elevationScript(m_helperPath, verb)};
    // The user answers the elevation prompt; there is no time-out.
    req.timeout = std::chrono::milliseconds(0);
    auto running = m_runner->run(req);
    const ProcessResult result = co_await running;
    if (!result.ok()) {
        throw unavailable();
    }
}

QCoro::Task<void> WindowsHelperServicePipe::install() {
    auto installing = elevated(QStringLiteral("install"));
    co_await installing;
}

QCoro::Task<void> WindowsHelperServicePipe::uninstall() {
    auto uninstalling = elevated(QStringLiteral("uninstall"));
    co_await uninstalling;
}

} // namespace tarvel
