#pragma once

#include "base/process_runner.h"
#include "base/yaml_json.h"
#include "platform/core_state.h"
#include "platform/gzip_core_archive.h"
#include "platform/macos_platform_settings.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

namespace tarvel {

/// SHA-256 digests (64 lower-case hexadecimal digits) of the three files the root line copies
/// out of the staging folder; the line refuses to start anything that no longer matches them.
struct StagedDigests {
    QString core;
    QString bootstrap;
    QString plist;

    bool operator==(const StagedDigests&) const = default;
};

/// Installs, inspects and removes the privileged LaunchDaemon that keeps the proxy core running
/// as root, and stages and verifies the core executable. Everything that needs root runs as one
/// shell line behind one administrator prompt. Keeps no state between calls.
class MacosDaemon {
public:
    using Log = std::function<void(const QString&)>;

    /// The one place the pinned core version is written; every log line, archive name and
    /// capability reads it from here.
    static inline const QString pinnedVersion = QStringLiteral("v1.19.31");
    static inline const QString buildKey = QStringLiteral("amd64");
    /// "mihomo-darwin-" + build key + "-" + pinned version + ".gz": the gzip of the executable
    /// (not a tar archive).
    [[nodiscard]] static QString archiveName() {
        return QStringLiteral("mihomo-darwin-") + buildKey + QLatin1Char('-') + pinnedVersion + QStringLiteral(".gz");
    }
    /// The pinned digests of the decompressed executable by build key ("arm64", "amd64"), as the
    /// release build sets them; an empty entry verifies nothing.
    [[nodiscard]] static std::map<QString, QString> pinnedCoreDigests();

    /// `digests` replaces the pinned table (tests pin the stand-in core's digest).
    MacosDaemon(Log log, MacosPlatformSettings settings, std::shared_ptr<ProcessRunner> runner = QProcessRunner::shared(),
                std::map<QString, QString> digests = pinnedCoreDigests(),
                std::chrono::milliseconds coreProbeTimeout = std::chrono::seconds(5));

    // Fixed locations, under the settings' system root.
    [[nodiscard]] QString plistPath() const;
    [[nodiscard]] QString systemDir() const;
    [[nodiscard]] QString coreDir() const;
    [[nodiscard]] QString coreExecutable() const;
    [[nodiscard]] QString bootstrapPath() const;
    [[nodiscard]] QString coreLogPath() const;
    [[nodiscard]] QString legacyUserCoreDir() const;
    /// The root-only folder the install line checks the new files in, beside the system folder.
    [[nodiscard]] QString incomingDir() const;
    /// The first path of the install line that it cannot carry (one holding a line break).
    [[nodiscard]] std::optional<QString> uncarriablePath() const;

    /// The property list exists.
    [[nodiscard]] bool installed() const;
    /// False when the property list is missing or unreadable, else `helperPlistIsOutdated` of it.
    [[nodiscard]] bool outdated() const;
    /// False only when the text holds the string elements of both the bootstrap configuration's
    /// and the core executable's paths.
    [[nodiscard]] bool helperPlistIsOutdated(const QString& text) const;

    /// Runs the installed core with "-v" (5 s). Never fails.
    [[nodiscard]] QCoro::Task<CoreState> inspectCore() const;
    [[nodiscard]] static CoreState coreStateFrom(int exitCode, const QString& output);
    /// The first "vN.N.N" between word boundaries, or none.
    [[nodiscard]] static std::optional<QString> parseCoreVersion(const QString& text);

    /// A new private folder in the temp folder holding the verified "mihomo-darwin".
    [[nodiscard]] QCoro::Task<QString> stageCore();
    /// The archive bytes: the one in the bundle, else downloaded.
    [[nodiscard]] QCoro::Task<QByteArray> coreArchive();
    /// The archive in the bundle's resources folder when it exists.
    [[nodiscard]] std::optional<QString> bundledCoreFile() const;
    /// Fails with "core_integrity_failed" unless the SHA-256 of the bytes is `expected`.
    static void verifyCoreBytes(const QByteArray& bytes, const std::optional<QString>& expected);
    [[nodiscard]] std::optional<QString> expectedCoreDigest(const QString& key) const;

    /// Writes the bootstrap configuration and the property list into the staging folder and runs
    /// the install line through the administrator prompt. A system path the line cannot carry
    /// fails with "install_path_unsupported" before the prompt.
    [[nodiscard]] QCoro::Task<void> install(QString stagingDir, QString secret);
    /// Runs the removal line through the administrator prompt.
    [[nodiscard]] QCoro::Task<void> uninstall();

    /// The install line's commands: copy the staged files into a root-only folder beside the
    /// system folder, own, set modes and check each against `digests`; only then stop the old
    /// daemon, rebuild the system folder, move the checked files into place and bootstrap.
    [[nodiscard]] QStringList installCommands(const QString& stagingDir, const StagedDigests& digests) const;
    [[nodiscard]] QStringList uninstallCommands() const;
    /// The "do shell script" AppleScript for a shell line.
    [[nodiscard]] static QString appleScriptFor(const QString& shellLine);
    /// A path as one single-quoted shell word.
    [[nodiscard]] static QString shellQuote(const QString& path);
    /// Deletes a folder recursively; every failure is ignored.
    static void wipe(const QString& dir);

    /// Removes the user-owned core folder of earlier versions: whole when this user can delete
    /// all of it, else only its executables and configurations. Never fails.
    [[nodiscard]] QCoro::Task<void> cleanupLegacyUserTree();
    /// Whether this user can delete the folder and everything in it (links are not followed).
    [[nodiscard]] static bool treeRemovable(const QString& dir);

    [[nodiscard]] QString bootstrapConfig(const QString& secret) const;
    [[nodiscard]] QString plistXml() const;

    /// The session configuration loaded into the running core (never written to a file).
    [[nodiscard]] QString sessionConfig(const QString& configText, const QString& secret,
                                        const QStringList& upstreamNameservers, const Log& onSubscriptionDns = {}) const;
    /// The same from the subscription's parsed document, answering the mapping. Reads nothing
    /// that changes after construction, so it may run on a worker.
    [[nodiscard]] Json sessionConfigFrom(Json document, const QString& secret, const QStringList& upstreamNameservers,
                                         const Log& onSubscriptionDns = {}) const;

    [[nodiscard]] const MacosPlatformSettings& settings() const { return m_settings; }

private:
    QCoro::Task<void> elevate(QStringList commands, QString action);
    QCoro::Task<QByteArray> download();
    void log(const QString& line) const;

    Log m_log;
    MacosPlatformSettings m_settings;
    std::shared_ptr<ProcessRunner> m_runner;
    std::map<QString, QString> m_digests;
    std::chrono::milliseconds m_coreProbeTimeout;
};

} // namespace tarvel
