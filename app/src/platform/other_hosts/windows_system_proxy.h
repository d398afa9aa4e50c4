#pragma once

#include "base/process_runner.h"
#include "base/stream.h"
#include "platform/system_proxy_settings.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace tarvel {

/// The run-once value that makes the system start the application at the next logon, so that a
/// machine that went down while the application held the proxy gets it handed back.
struct LogonRepairEntry {
    QString key = QStringLiteral("HKCU:\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce");
    QString name = QStringLiteral("TarvelProxyRepair");
    QString data;
};

/// The saved state of a takeover: the settings before it and the server the application set.
struct SystemProxyBackup {
    SystemProxySettings settings;
    std::optional<QString> ours;
};

/// The hand-back half of the Windows system-proxy capture.
class WindowsSystemProxy {
public:
    using Log = std::function<void(const QString&)>;

    WindowsSystemProxy(QString backupPath, LogonRepairEntry repair, std::shared_ptr<ProcessRunner> runner, Log log,
                       QString powershell = QStringLiteral("powershell"));

    /// Hands the system proxy back. Never fails; a failed write keeps the backup for the next start.
    QCoro::Task<void> release();
    /// At start: a backup left by an earlier run means the proxy is still taken over.
    QCoro::Task<void> repairIfStale();

    [[nodiscard]] Stream<bool> takenOver() const { return m_takenOver.stream(); }
    [[nodiscard]] Stream<QStringList> environmentProxies() const { return m_environment.stream(); }
    [[nodiscard]] Stream<std::optional<ProxyTakeoverRefusal>> refusal() const { return m_refusal.stream(); }

    /// None when the file is missing, unreadable, not JSON or not an object.
    [[nodiscard]] std::optional<SystemProxyBackup> readBackup() const;

    static const QString kSettingsKey;
    /// The script that prints the current settings as one line of JSON.
    static QString readScript();
    /// The script that applies a write plan (embedded as base64 of its JSON text).
    static QString writeScript(const Json& plan);
    /// The plan for `settings` (no settings: no values) with the repair entry written or removed.
    static Json writePlan(const std::optional<SystemProxySettings>& settings, const LogonRepairEntry& repair,
                          bool writeRepair);

private:
    QCoro::Task<std::optional<SystemProxySettings>> readCurrent();
    QCoro::Task<bool> runWrite(Json plan);
    QCoro::Task<void> releaseSteps();
    [[nodiscard]] ProcessRequest powershellRequest(const QString& script) const;
    void clearFlags();

    QString m_backupPath;
    LogonRepairEntry m_repair;
    std::shared_ptr<ProcessRunner> m_runner;
    Log m_log;
    QString m_powershell;
    StreamController<bool> m_takenOver{false};
    StreamController<QStringList> m_environment{QStringList()};
    StreamController<std::optional<ProxyTakeoverRefusal>> m_refusal{std::nullopt};
};

} // namespace tarvel
