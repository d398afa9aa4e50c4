#include "platform/macos_daemon.h"
#include "platform/plist_text.h"

#include "base/worker.h"
#include "base/yaml_json.h"
#include "mihomo/fake_ip_dns.h"
#include "mihomo/runtime_config.h"
#include "vpn_engine/engine_error_code.h"
#include "vpn_engine/engine_exception.h"
#include "vpn_engine/engine_rest_exception.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QUrl>
#include <qcoro/qcoronetworkreply.h>

#include <QDirIterator>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#if !defined(Q_OS_MACOS) && __has_include("non_macos_core_digest.h")
#include "non_macos_core_digest.h"
#endif

namespace tarvel {

namespace {

// No core comes near this; a larger archive or download is refused instead of filling memory.
constexpr qint64 kMaxCoreBytes = 256LL * 1024 * 1024;

#ifndef TARVEL_PINNED_CORE_SHA256_AMD64
#define TARVEL_PINNED_CORE_SHA256_AMD64 ""
#endif
#ifndef TARVEL_PINNED_CORE_SHA256_ARM64
#define TARVEL_PINNED_CORE_SHA256_ARM64 ""
#endif

QString sha256Hex(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

bool writeWhole(const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        return false;
    }
    return QFile::setPermissions(path, permissions);
}

} // namespace

std::map<QString, QString> MacosDaemon::pinnedCoreDigests() {
    std::map<QString, QString> digests{{QStringLiteral("arm64"), QStringLiteral(TARVEL_PINNED_CORE_SHA256_ARM64)},
                                       {QStringLiteral("amd64"), QStringLiteral(TARVEL_PINNED_CORE_SHA256_AMD64)}};
#if !defined(Q_OS_MACOS) && __has_include("non_macos_core_digest.h")
    // Off macOS the factories point at the stand-ins, and the core they stage is the stand-in's.
    if (digests[QStringLiteral("amd64")].isEmpty()) {
        digests[QStringLiteral("amd64")] = QString::fromLatin1(kNonMacosCoreDigest);
    }
#endif
    return digests;
}

MacosDaemon::MacosDaemon(Log log, MacosPlatformSettings settings, std::shared_ptr<ProcessRunner> runner,
                         std::map<QString, QString> digests, std::chrono::milliseconds coreProbeTimeout)
    : m_log(std::move(log)), m_settings(std::move(settings)),
      m_runner(runner ? std::move(runner) : QProcessRunner::shared()), m_digests(std::move(digests)),
      m_coreProbeTimeout(coreProbeTimeout) {}

void MacosDaemon::log(const QString& line) const {
    if (m_log) {
        m_log(line);
    }
}

QString MacosDaemon::plistPath() const {
    return m_settings.systemPath(QStringLiteral("/Library/LaunchDaemons/") + m_settings.helperLabel + QStringLiteral(".plist"));
}
QString MacosDaemon::systemDir() const {
    return m_settings.systemPath(QStringLiteral("/Library/Application Support/") + m_settings.applicationId);
}
QString MacosDaemon::coreDir() const { return systemDir() + QStringLiteral("/core"); }
QString MacosDaemon::coreExecutable() const { return coreDir() + QStringLiteral("/mihomo-darwin"); }
QString MacosDaemon::bootstrapPath() const { return coreDir() + QStringLiteral("/bootstrap.yaml"); }
QString MacosDaemon::coreLogPath() const { return coreDir() + QStringLiteral("/core.log"); }
QString MacosDaemon::legacyUserCoreDir() const { return m_settings.userSupportDir() + QStringLiteral("/core"); }

bool MacosDaemon::installed() const { return QFileInfo::exists(plistPath()); }

bool MacosDaemon::outdated() const {
    QFile file(plistPath());
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    return helperPlistIsOutdated(QString::fromUtf8(file.readAll()));
}

bool MacosDaemon::helperPlistIsOutdated(const QString& text) const {
    return !(text.contains(plistStringElement(bootstrapPath())) && text.contains(plistStringElement(coreExecutable())));
}

QCoro::Task<CoreState> MacosDaemon::inspectCore() const {
    const QString exe = coreExecutable();
    if (!QFileInfo::exists(exe)) {
        co_return CoreState::missing;
    }
    try {
        ProcessRequest request;
        request.program = exe;
        request.arguments = {QStringLiteral("-v")};
        request.timeout = m_coreProbeTimeout;
        auto task = m_runner->run(std::move(request));
        const ProcessResult result = co_await task;
        if (!result.started || result.timedOut) {
            co_return CoreState::unusable;
        }
        co_return coreStateFrom(result.exitCode, QString::fromLocal8Bit(result.standardOutput + result.standardError));
    } catch (...) {
        co_return CoreState::unusable;
    }
}

CoreState MacosDaemon::coreStateFrom(int exitCode, const QString& output) {
    if (exitCode != 0) {
        return CoreState::unusable;
    }
    const std::optional<QString> version = parseCoreVersion(output);
    if (!version) {
        return CoreState::unusable;
    }
    return *version == pinnedVersion ? CoreState::pinned : CoreState::stale;
}

std::optional<QString> MacosDaemon::parseCoreVersion(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("\\bv[0-9]+\\.[0-9]+\\.[0-9]+\\b"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    return match.captured(0);
}

QCoro::Task<QString> MacosDaemon::stageCore() {
    QTemporaryDir temp(QDir::tempPath() + QStringLiteral("/tarvel-core-XXXXXX"));
    if (!temp.isValid()) {
        throw std::runtime_error("cannot create the core staging folder: " + temp.errorString().toStdString());
    }
    temp.setAutoRemove(false);
    const QString dir = temp.path();
    try {
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        auto archiveTask = coreArchive();
        QByteArray archive = co_await archiveTask;
        // Unpacking, hashing and writing tens of megabytes would stall the window: a worker does it.
        auto unpack = [archive = std::move(archive), expected = expectedCoreDigest(buildKey),
                       target = dir + QStringLiteral("/mihomo-darwin")]() -> qsizetype {
            const QByteArray core = gunzipCoreArchive(archive, kMaxCoreBytes);
            verifyCoreBytes(core, expected);
            if (!writeWhole(target, core, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
                throw std::runtime_error("cannot write the staged core");
            }
            return core.size();
        };
        auto unpacking = runOnWorker(std::move(unpack));
        const qsizetype size = co_await unpacking;
        log(QStringLiteral("mihomo core staged and verified (%1 bytes)").arg(size));
    } catch (...) {
        wipe(dir);
        throw;
    }
    co_return dir;
}

QCoro::Task<QByteArray> MacosDaemon::coreArchive() {
    if (const std::optional<QString> bundled = bundledCoreFile()) {
        struct Read {
            std::optional<QByteArray> bytes;
            QString failure;
        };
        auto readWhole = [path = *bundled] {
            QFile file(path);
            Read read;
            if (file.open(QIODevice::ReadOnly) && file.size() <= kMaxCoreBytes) {
                QByteArray bytes = file.readAll();
                if (file.error() == QFileDevice::NoError) {
                    read.bytes = std::move(bytes);
                    return read;
                }
            }
            read.failure = file.error() == QFileDevice::NoError && file.isOpen()
                               ? QStringLiteral("larger than any core executable")
                               : file.errorString();
            return read;
        };
        auto reading = runOnWorker(std::move(readWhole));
        Read read = co_await reading;
        if (read.bytes) {
            log(QStringLiteral("using the core shipped in the app bundle (%1 bytes)").arg(read.bytes->size()));
            co_return std::move(*read.bytes);
        }
        log(QStringLiteral("WARNING: the bundled core could not be read (") + read.failure +
            QStringLiteral(") — downloading"));
    }
    auto task = download();
    QByteArray bytes = co_await task;
    co_return bytes;
}

QCoro::Task<QByteArray> MacosDaemon::download() {
    const QString address = m_settings.releaseDownloadBase + QLatin1Char('/') + pinnedVersion + QLatin1Char('/') + archiveName();
    log(QStringLiteral("downloading mihomo core: ") + address);
    auto manager = std::make_unique<QNetworkAccessManager>();
    QNetworkRequest request{QUrl(address)};
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(60000);
    QNetworkReply* reply = manager->get(request);
    bool tooLarge = false;
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, &tooLarge](qint64 received, qint64) {
        if (received > kMaxCoreBytes) {
            tooLarge = true;
            reply->abort();
        }
    });
    auto awaitable = qCoro(reply);
    auto finished = awaitable.waitForFinished();
    co_await finished;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    const QString errorText = reply->errorString();
    const QByteArray body = tooLarge ? QByteArray() : reply->readAll();
    delete reply;
    manager.reset();
    if (tooLarge) {
        throw std::runtime_error("the core download is larger than any core executable");
    }
    if (status.isValid() && status.toInt() != 200) {
        throw EngineRestException(QStringLiteral("core_not_found"), status.toInt());
    }
    if (error != QNetworkReply::NoError || !status.isValid()) {
        throw std::runtime_error("the core download failed: " + errorText.toStdString());
    }
    co_return body;
}

std::optional<QString> MacosDaemon::bundledCoreFile() const {
    try {
        if (m_settings.resourcesDir.isEmpty()) {
            return std::nullopt;
        }
        const QString path = m_settings.resourcesDir + QLatin1Char('/') + archiveName();
        if (!QFileInfo::exists(path)) {
            return std::nullopt;
        }
        return path;
    } catch (...) {
        return std::nullopt;
    }
}

void MacosDaemon::verifyCoreBytes(const QByteArray& bytes, const std::optional<QString>& expected) {
    if (!expected || sha256Hex(bytes) != *expected) {
        throw EngineException(QStringLiteral("core_integrity_failed"));
    }
}

std::optional<QString> MacosDaemon::expectedCoreDigest(const QString& key) const {
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    const auto it = m_digests.find(key);
    if (it == m_digests.end()) {
        return std::nullopt;
    }
    const QString digest = it->second.trimmed().toLower();
    if (!hex.match(digest).hasMatch()) {
        return std::nullopt;
    }
    return digest;
}

QCoro::Task<void> MacosDaemon::install(QString stagingDir, QString secret) {
    if (const std::optional<QString> path = uncarriablePath()) {
        // Refused before the prompt: nothing has been asked, stopped or deleted.
        log(QStringLiteral("helper install refused: the path ") + *path +
            QStringLiteral(" holds a line break, which the install line cannot carry"));
        throw EngineException(QString(EngineErrorCode::installPathUnsupported));
    }
    const QByteArray bootstrap = bootstrapConfig(secret).toUtf8();
    const QByteArray plist = plistXml().toUtf8();
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // Each file is synced to disk: a worker waits for that, not the window.
    auto write = [stagingDir, bootstrap, plist, ownerOnly, plistName = m_settings.helperLabel + QStringLiteral(".plist")] {
        return writeWhole(stagingDir + QStringLiteral("/bootstrap.yaml"), bootstrap, ownerOnly) &&
               writeWhole(stagingDir + QLatin1Char('/') + plistName, plist, ownerOnly);
    };
    auto writing = runOnWorker(std::move(write));
    if (!co_await writing) {
        throw std::runtime_error("cannot write the helper files into the staging folder");
    }
    const std::optional<QString> coreDigest = expectedCoreDigest(buildKey);
    if (!coreDigest) {
        throw EngineException(QStringLiteral("core_integrity_failed"));
    }
    const StagedDigests digests{*coreDigest, sha256Hex(bootstrap), sha256Hex(plist)};
    log(QStringLiteral("installing privileged helper (admin prompt)"));
    auto task = elevate(installCommands(stagingDir, digests), QStringLiteral("install"));
    co_await task;
}

QCoro::Task<void> MacosDaemon::uninstall() {
    auto task = elevate(uninstallCommands(), QStringLiteral("uninstall"));
    co_await task;
}

QString MacosDaemon::shellQuote(const QString& path) {
    QString quoted = path;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString MacosDaemon::incomingDir() const { return systemDir() + QStringLiteral(".incoming"); }

std::optional<QString> MacosDaemon::uncarriablePath() const {
    // The digest checks read "DIGEST  PATH" lines: a line break in a path would split one.
    for (const QString& path : {incomingDir(), coreExecutable(), bootstrapPath(), plistPath()}) {
        if (path.contains(QLatin1Char('\n')) || path.contains(QLatin1Char('\r'))) {
            return path;
        }
    }
    return std::nullopt;
}

QStringList MacosDaemon::installCommands(const QString& stagingDir, const StagedDigests& digests) const {
    const QString plist = shellQuote(plistPath());
    const QString exe = shellQuote(coreExecutable());
    const QString boot = shellQuote(bootstrapPath());
    const QString plistName = m_settings.helperLabel + QStringLiteral(".plist");
    // Root copies files that the user could still swap after they were checked in user space;
    // each copy is checked again, root-owned in a root-only folder, before the running daemon is
    // stopped or anything of it deleted: a line that stops there leaves the installed one alone.
    const QString incoming = incomingDir();
    const QString newExe = shellQuote(incoming + QStringLiteral("/mihomo-darwin"));
    const QString newBoot = shellQuote(incoming + QStringLiteral("/bootstrap.yaml"));
    const QString newPlist = shellQuote(incoming + QLatin1Char('/') + plistName);
    auto check = [](const QString& digest, const QString& path) {
        return QStringLiteral("printf '%s\\n' ") + shellQuote(digest + QStringLiteral("  ") + path) +
               QStringLiteral(" | /usr/bin/shasum -a 256 -c -");
    };
    return {
        QStringLiteral("rm -rf ") + shellQuote(incoming),
        QStringLiteral("mkdir -p ") + shellQuote(incoming),
        QStringLiteral("chown root:wheel ") + shellQuote(incoming),
        QStringLiteral("chmod 700 ") + shellQuote(incoming),
        QStringLiteral("cp ") + shellQuote(stagingDir + QStringLiteral("/mihomo-darwin")) + QLatin1Char(' ') + newExe,
        QStringLiteral("cp ") + shellQuote(stagingDir + QStringLiteral("/bootstrap.yaml")) + QLatin1Char(' ') + newBoot,
        QStringLiteral("cp ") + shellQuote(stagingDir + QLatin1Char('/') + plistName) + QLatin1Char(' ') + newPlist,
        QStringLiteral("chown root:wheel ") + newExe + QLatin1Char(' ') + newBoot + QLatin1Char(' ') + newPlist,
        QStringLiteral("chmod 755 ") + newExe,
        QStringLiteral("chmod 600 ") + newBoot,
        QStringLiteral("chmod 644 ") + newPlist,
        check(digests.core, incoming + QStringLiteral("/mihomo-darwin")),
        check(digests.bootstrap, incoming + QStringLiteral("/bootstrap.yaml")),
        check(digests.plist, incoming + QLatin1Char('/') + plistName),
        // From here the old daemon goes; its property list goes first, so a line that stops
        // midway leaves nothing that reads as installed. In parentheses: a bare "|| true" would
        // also rescue a failed check before it.
        QStringLiteral("(launchctl bootout system ") + plist + QStringLiteral(" 2>/dev/null || true)"),
        QStringLiteral("rm -f ") + plist,
        QStringLiteral("rm -rf ") + shellQuote(systemDir()),
        QStringLiteral("mkdir -p ") + shellQuote(coreDir()),
        QStringLiteral("mv ") + newExe + QLatin1Char(' ') + exe,
        QStringLiteral("mv ") + newBoot + QLatin1Char(' ') + boot,
        QStringLiteral("chown -R root:wheel ") + shellQuote(systemDir()),
        QStringLiteral("chmod 755 ") + shellQuote(systemDir()) + QLatin1Char(' ') + shellQuote(coreDir()),
        QStringLiteral("mv ") + newPlist + QLatin1Char(' ') + plist,
        QStringLiteral("chown root:wheel ") + plist,
        QStringLiteral("rm -rf ") + shellQuote(incoming),
        QStringLiteral("launchctl bootstrap system ") + plist,
    };
}

QStringList MacosDaemon::uninstallCommands() const {
    const QString plist = shellQuote(plistPath());
    return {
        QStringLiteral("launchctl bootout system ") + plist + QStringLiteral(" 2>/dev/null || true"),
        QStringLiteral("rm -f ") + plist,
        QStringLiteral("rm -rf ") + shellQuote(systemDir()),
        QStringLiteral("rm -rf ") + shellQuote(incomingDir()), // left by an install that stopped midway
    };
}

QString MacosDaemon::appleScriptFor(const QString& shellLine) {
    // The line sits in an AppleScript string literal: a backslash or a double quote in a path
    // must not end the literal early and change the root command.
    QString literal = shellLine;
    literal.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    literal.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QStringLiteral("do shell script \"") + literal + QStringLiteral("\" with administrator privileges");
}

QCoro::Task<void> MacosDaemon::elevate(QStringList commands, QString action) {
    ProcessRequest request = m_settings.toolRequest(QStringLiteral("osascript"),
                                                    {QStringLiteral("-e"), appleScriptFor(commands.join(QStringLiteral(" && ")))},
                                                    // The user answers the password dialog at their own pace.
                                                    std::chrono::minutes(15));
    auto task = m_runner->run(std::move(request));
    const ProcessResult result = co_await task;
    if (result.ok()) {
        co_return;
    }
    log(QStringLiteral("helper ") + action + QStringLiteral(" failed: ") + QString::fromLocal8Bit(result.standardError).trimmed());
    throw EngineRestException(QStringLiteral("tun_privilege_denied"), result.exitCode);
}

void MacosDaemon::wipe(const QString& dir) {
    try {
        if (!dir.isEmpty()) {
            QDir(dir).removeRecursively();
        }
    } catch (...) {
    }
}

QCoro::Task<void> MacosDaemon::cleanupLegacyUserTree() {
    enum class Outcome { none, removed, cleared };
    auto clean = [dir = legacyUserCoreDir(), plistName = m_settings.helperLabel + QStringLiteral(".plist")] {
        if (!QFileInfo(dir).isDir()) {
            return Outcome::none;
        }
        // A recursive delete that fails part-way has already taken whatever it could: the whole
        // folder goes only when all of it can, else only the executables and configurations do.
        if (treeRemovable(dir) && QDir(dir).removeRecursively()) {
            return Outcome::removed;
        }
        for (const QString& name : {QStringLiteral("mihomo-darwin"), QStringLiteral("bootstrap.yaml"),
                                    QStringLiteral("session.yaml"), QStringLiteral("config.yaml"), plistName}) {
            const QString path = dir + QLatin1Char('/') + name;
            if (QFileInfo::exists(path)) {
                QFile::remove(path);
            }
        }
        return Outcome::cleared;
    };
    try {
        auto cleaning = runOnWorker(std::move(clean));
        const Outcome outcome = co_await cleaning;
        if (outcome == Outcome::removed) {
            log(QStringLiteral("removed the legacy user-owned core dir"));
        } else if (outcome == Outcome::cleared) {
            log(QStringLiteral("legacy core dir cleared of executables and configs; root-owned leftovers remain"));
        }
    } catch (...) {
    }
}

bool MacosDaemon::treeRemovable(const QString& dir) {
    const auto encoded = [](const QString& path) { return QFile::encodeName(path); };
    // An entry that is flagged unchangeable (or on a read-only volume) cannot be deleted even by
    // root; a plain read-only file can.
    const auto unchangeable = [&](const QString& path) {
        return ::access(encoded(path).constData(), W_OK) != 0 && (errno == EPERM || errno == EROFS);
    };
    // A folder lets its entries go when this user may write and search it; in a sticky folder
    // only its owner's entries, unless the folder is this user's own (root is never held back).
    const uid_t self = ::geteuid();
    const auto folderLets = [&](const QString& folder, const QString& entry) {
        if (::access(encoded(folder).constData(), W_OK | X_OK) != 0) {
            return false;
        }
        struct stat folderStatus {};
        struct stat entryStatus {};
        if (::lstat(encoded(folder).constData(), &folderStatus) != 0 ||
            ::lstat(encoded(entry).constData(), &entryStatus) != 0) {
            return false;
        }
        return (folderStatus.st_mode & S_ISVTX) == 0 || self == 0 || folderStatus.st_uid == self ||
               entryStatus.st_uid == self;
    };
    const QString root = QDir::cleanPath(dir);
    if (!folderLets(QFileInfo(root).absolutePath(), root) || unchangeable(root)) {
        return false;
    }
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        if (!folderLets(info.absolutePath(), path)) {
            return false;
        }
        if (!info.isSymLink() && unchangeable(path)) {
            return false;
        }
        // A folder that cannot be listed hides what it holds: it cannot be emptied either.
        if (info.isDir() && !info.isSymLink() && ::access(encoded(path).constData(), R_OK | X_OK) != 0) {
            return false;
        }
    }
    return true;
}

QString MacosDaemon::bootstrapConfig(const QString& secret) const {
    const Json config = {
        {"mixed-port", m_settings.mixedPort},
        {"mode", "rule"},
        {"log-level", "warning"},
        {"external-controller", "127.0.0.1:" + std::to_string(m_settings.controllerPort)},
        {"secret", secret.toStdString()},
        {"allow-lan", false},
        {"tun", {{"enable", false}, {"stack", "gvisor"}}},
        {"proxies", Json::array()},
        {"proxy-groups", Json::array()},
        {"rules", Json::array({"MATCH,DIRECT"})},
    };
    return QString::fromStdString(toJsonText(config));
}

QString MacosDaemon::plistXml() const {
    const QString core = coreDir();
    QString xml;
    xml += QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    xml += QStringLiteral("<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n");
    xml += QStringLiteral("<plist version=\"1.0\">\n<dict>\n");
    xml += QStringLiteral("  <key>Label</key>") + plistStringElement(m_settings.helperLabel) + QLatin1Char('\n');
    xml += QStringLiteral("  <key>ProgramArguments</key><array>\n");
    xml += QStringLiteral("    ") + plistStringElement(coreExecutable()) + QLatin1Char('\n');
    xml += QStringLiteral("    ") + plistStringElement(QStringLiteral("-d")) + plistStringElement(core) + QLatin1Char('\n');
    xml += QStringLiteral("    ") + plistStringElement(QStringLiteral("-f")) + plistStringElement(bootstrapPath()) + QLatin1Char('\n');
    xml += QStringLiteral("  </array>\n");
    xml += QStringLiteral("  <key>KeepAlive</key><true/>\n");
    xml += QStringLiteral("  <key>RunAtLoad</key><true/>\n");
    xml += QStringLiteral("  <key>StandardErrorPath</key>") + plistStringElement(coreLogPath()) + QLatin1Char('\n');
    xml += QStringLiteral("  <key>StandardOutPath</key>") + plistStringElement(coreLogPath()) + QLatin1Char('\n');
    xml += QStringLiteral("</dict>\n</plist>\n");
    return xml;
}

QString MacosDaemon::sessionConfig(const QString& configText, const QString& secret, const QStringList& upstreamNameservers,
                                   const Log& onSubscriptionDns) const {
    Json document;
    try {
        document = parseYamlOrJson(configText.toStdString());
    } catch (const std::exception&) {
        throw EngineException(QString(EngineErrorCode::configInvalid));
    }
    return QString::fromStdString(
        toJsonText(sessionConfigFrom(std::move(document), secret, upstreamNameservers, onSubscriptionDns)));
}

Json MacosDaemon::sessionConfigFrom(Json document, const QString& secret, const QStringList& upstreamNameservers,
                                    const Log& onSubscriptionDns) const {
    Json config = buildRuntimeConfigFrom(m_settings.controllerPort, secret, std::move(document));
    // The DNS-tunnel configuration keeps the tunnel client's own traffic out of the tunnel with
    // this list; everything else about "tun" is ours.
    Json exclusions;
    if (config.contains("tun") && config["tun"].is_object()) {
        const Json& incoming = config["tun"];
        if (const auto it = incoming.find("route-exclude-address"); it != incoming.end() && it->is_array()) {
            exclusions = *it;
        }
    }
    Json tun = {
        {"enable", true},
        {"stack", "gvisor"},
        {"auto-route", true},
        {"auto-detect-interface", true},
        {"dns-hijack", Json::array({"any:53"})},
        {"inet6-address", Json::array({"fdfe:dcba:9876::1/126"})},
    };
    if (!exclusions.is_null()) {
        tun["route-exclude-address"] = exclusions;
    }
    config["tun"] = tun;
    applyDefaultDns(config, fakeIpDnsBlock(upstreamNameservers, m_settings.dnsListen), onSubscriptionDns);
    replaceSystemDnsSentinels(config, upstreamNameservers);
    if (config.contains("dns") && config["dns"].is_object()) {
        // The system resolver is pointed at this listener, so it must always listen there.
        Json dns = config["dns"];
        dns["listen"] = m_settings.dnsListen.toStdString();
        config["dns"] = dns;
    }
    return config;
}

} // namespace tarvel
