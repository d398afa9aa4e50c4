#pragma once

#include "base/clock.h"
#include "base/process_runner.h"
#include "base/stream.h"
#include "base/yaml_json.h"
#include "platform/dns_capture_outcome.h"
#include "base/serial_queue.h"
#include "platform/macos_platform_settings.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tarvel {

/// Points the system resolver of every enabled network service at the core's DNS listener on
/// 127.0.0.1 and gives it back. The servers each service had before are kept in a per-user
/// backup file until they are restored, so a capture left by a crash is repaired at a later start.
class MacosDnsCapture : public std::enable_shared_from_this<MacosDnsCapture> {
public:
    using Log = std::function<void(const QString&)>;

    /// `backupFile` empty means `defaultBackupFile(settings)`. The loopback resolver is asked on
    /// the port of the settings' DNS listen address, where the core's DNS listens.
    MacosDnsCapture(Log log, MacosPlatformSettings settings, QString backupFile = {},
                    std::shared_ptr<ProcessRunner> runner = QProcessRunner::shared(),
                    std::shared_ptr<Clock> clock = Clock::system(),
                    std::chrono::milliseconds probeDeadline = std::chrono::milliseconds(1500),
                    std::chrono::milliseconds probePoll = std::chrono::milliseconds(50));
    virtual ~MacosDnsCapture() = default;

    /// Proves a resolver answers on loopback, records the services' servers, sets every enabled
    /// service to 127.0.0.1, reads everything back and rolls back on any doubt. Never fails.
    [[nodiscard]] virtual QCoro::Task<DnsCaptureOutcome> engage();
    /// Restores the recorded servers; true when nothing is left to restore. Never fails.
    [[nodiscard]] virtual QCoro::Task<bool> release();
    /// Restores a backup left by an earlier run.
    [[nodiscard]] virtual QCoro::Task<void> repairIfStale();

    /// Whether the DNS is captured by this run now.
    [[nodiscard]] bool captured() const { return *m_captured.latest(); }
    /// Every change of `captured`.
    [[nodiscard]] Stream<bool> capturedChanges() const { return m_captured.stream(); }

    [[nodiscard]] const QString& backupFile() const { return m_backupFile; }
    /// HOME + "/Library/Application Support/" + application identifier + "/dns_backup.json".
    [[nodiscard]] static QString defaultBackupFile(const MacosPlatformSettings& settings);

    /// The enabled services of "networksetup -listallnetworkservices".
    [[nodiscard]] static QStringList parseServices(const QString& output);
    /// The servers of "networksetup -getdnsservers"; its sentence for none gives none.
    [[nodiscard]] static QStringList parseServers(const QString& output);
    /// Whether "scutil --dns" lists only 127.0.0.1 (at least once) as resolver #1's nameservers.
    [[nodiscard]] static bool primarySystemResolverIsLoopback(const QString& output);
    /// The probe's DNS query (type A, class IN, recursion desired, identifier 0x1234).
    [[nodiscard]] static QByteArray dnsQuery(const QString& name);
    /// The answer count of a DNS reply; none when it is shorter than a header.
    [[nodiscard]] static std::optional<int> answerCount(const QByteArray& reply);

private:
    QCoro::Task<DnsCaptureOutcome> engageNow();
    QCoro::Task<bool> releaseNow();
    QCoro::Task<DnsCaptureOutcome> engageSteps(bool& wroteBackup);
    QCoro::Task<DnsCaptureOutcome> rollBack(DnsCaptureOutcome outcome);
    QCoro::Task<bool> releaseSteps();
    QCoro::Task<bool> probeLoopback();
    QCoro::Task<QStringList> enabledServices();
    QCoro::Task<std::optional<QStringList>> readServers(QString service);
    QCoro::Task<Json> readBackup();
    /// Runs on a worker.
    static void writeBackup(const QString& path, const Json& backup);
    QCoro::Task<ProcessResult> networksetup(QStringList args);
    void setCaptured(bool value);
    void log(const QString& line) const;

    Log m_log;
    MacosPlatformSettings m_settings;
    QString m_backupFile;
    std::shared_ptr<ProcessRunner> m_runner;
    std::shared_ptr<Clock> m_clock;
    std::chrono::milliseconds m_probeDeadline;
    std::chrono::milliseconds m_probePoll;
    StreamController<bool> m_captured{false};
    // One engage, release or repair at a time: the quit hands the resolver back outside the
    // engine's own queue, and an engage under way would otherwise write the capture back after it.
    SerialQueue m_queue;
};

} // namespace tarvel
