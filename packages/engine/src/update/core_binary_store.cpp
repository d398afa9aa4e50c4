#include "update/core_binary_store.h"
#include "update/core_archive.h"

#include "base/detached.h"
#include "base/worker.h"
#include "update/core_version.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace tarvel {

namespace {


constexpr QFile::Permissions kExecutablePermissions =
    QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser | QFile::WriteUser |
    QFile::ExeUser | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;

bool isFile(const QString& path) {
    const QFileInfo info(path);
    return info.exists() && info.isFile();
}

// A pruned version's folder is moved aside under a name no version can have ("~" is not allowed
// in one), so a rebuild from disk never takes it for a version.
const QString kPrunedMark = QStringLiteral("~pruned-");

// Copies the executable to "<dir>/mihomo": into a partial file first, renamed into place once it
// is whole and executable, so a crash never leaves a torn executable under the real name. Any
// thread; touches only the files.
void copyExecutable(const QString& dir, const QString& target, const QString& sourcePath) {
    if (isFile(target)) {
        return;
    }
    if (!QDir().mkpath(dir)) {
        throw CoreStoreFileError("cannot create " + dir.toStdString());
    }
    const QString partial = target + QStringLiteral(".part");
    QFile::remove(partial);
    QFile source(sourcePath);
    if (!source.copy(partial)) {
        throw CoreStoreFileError("cannot copy " + sourcePath.toStdString() + ": " + source.errorString().toStdString());
    }
    // The health check and the engine run it.
    if (!QFile::setPermissions(partial, kExecutablePermissions)) {
        QFile::remove(partial);
        throw CoreStoreFileError("cannot make " + target.toStdString() + " executable");
    }
    if (std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(target).constData()) != 0) {
        const std::string reason = std::strerror(errno);
        QFile::remove(partial);
        throw CoreStoreFileError("cannot move " + target.toStdString() + " into place: " + reason);
    }
}

} // namespace

CoreBinaryStore::CoreBinaryStore(QString coresDir) : CoreBinaryStore(std::move(coresDir), Options{}) {}

CoreBinaryStore::CoreBinaryStore(QString coresDir, Options options)
    : m_coresDir(std::move(coresDir)), m_options(std::move(options)) {
    load();
}

QString CoreBinaryStore::stateFilePath() const {
    return m_coresDir + QStringLiteral("/state.json");
}

QString CoreBinaryStore::versionDir(const QString& version) const {
    return m_coresDir + QLatin1Char('/') + version;
}

QString CoreBinaryStore::managedBinaryPath(const QString& version) const {
    return versionDir(version) + QLatin1Char('/') + kCoreExecutableName;
}

std::optional<CoreVersionMeta> CoreBinaryStore::metaFor(const QString& version) const {
    return m_state.metaFor(version);
}

QStringList CoreBinaryStore::installedVersions() const {
    QStringList installed;
    for (const auto& entry : m_state.versions) {
        if (executableExists(entry.first)) {
            installed.append(entry.first);
        }
    }
    return installed;
}

bool CoreBinaryStore::executableExists(const QString& version) const {
    return isValidCoreVersionName(version) && isFile(managedBinaryPath(version));
}

std::int64_t CoreBinaryStore::nowSeconds() const {
    return m_options.clock->now().seconds();
}

void CoreBinaryStore::load() {
    QFile file(stateFilePath());
    if (file.exists() && file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        const Json json = Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
        if (!json.is_discarded() && json.is_object()) {
            m_state = sanitised(CoreStoreState::fromJson(json));
            return;
        }
    }
    m_state = rebuildFromDisk();
}

CoreStoreState CoreBinaryStore::sanitised(CoreStoreState state) const {
    const auto keepIfPresent = [this](const std::optional<QString>& version) -> std::optional<QString> {
        return version && executableExists(*version) ? version : std::nullopt;
    };
    state.active = keepIfPresent(state.active);
    state.previous = keepIfPresent(state.previous);
    state.pinnedVersion = keepIfPresent(state.pinnedVersion);
    if (!state.active) {
        for (const auto& entry : state.versions) {
            if (executableExists(entry.first)) {
                state.active = entry.first;
                break;
            }
        }
    }
    return state;
}

CoreStoreState CoreBinaryStore::rebuildFromDisk() const {
    CoreStoreState state;
    const QDir dir(m_coresDir);
    if (!dir.exists()) {
        return state;
    }
    const std::int64_t now = nowSeconds();
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort)) {
        if (!executableExists(name)) {
            continue;
        }
        CoreVersionMeta meta;
        meta.channel = CoreChannel::stable;
        meta.installedAt = now;
        meta.source = CoreSource::bundled;
        meta.verifiedGood = true;
        state.versions.emplace_back(name, meta);
    }
    if (!state.versions.empty()) {
        state.active = state.versions.front().first;
    }
    return state;
}

void CoreBinaryStore::save() {
    if (!QDir().mkpath(m_coresDir)) {
        throw CoreStoreFileError("cannot create " + m_coresDir.toStdString());
    }
    const QString target = stateFilePath();
    const QString temporary = target + QStringLiteral(".tmp");
    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        throw CoreStoreFileError("cannot write " + temporary.toStdString() + ": " + file.errorString().toStdString());
    }
    const QByteArray bytes = QByteArray::fromStdString(toJsonText(m_state.toJson()));
    if (file.write(bytes) != bytes.size() || !file.flush() || ::fsync(file.handle()) != 0) {
        const std::string reason = file.errorString().toStdString();
        file.close();
        QFile::remove(temporary);
        throw CoreStoreFileError("cannot write " + temporary.toStdString() + ": " + reason);
    }
    file.close();
    // rename() replaces the old file in one step, so a crash leaves either the old or the new state.
    if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(target).constData()) != 0) {
        const std::string reason = std::strerror(errno);
        QFile::remove(temporary);
        throw CoreStoreFileError("cannot replace " + target.toStdString() + ": " + reason);
    }
}

QCoro::Task<void> CoreBinaryStore::copyInOffLoop(QString version, QString sourcePath) {
    auto copy = [dir = versionDir(version), target = managedBinaryPath(version), sourcePath] {
        copyExecutable(dir, target, sourcePath);
    };
    auto copying = runOnWorker(std::move(copy));
    co_await copying;
}

QCoro::Task<void> CoreBinaryStore::importBinary(QString version, QString sourcePath, std::optional<CoreChannel> channel,
                                                std::optional<QString> digest, CoreSource source) {
    if (!isValidCoreVersionName(version)) {
        throw CoreStoreStateError("importBinary: invalid version name " + version.toStdString());
    }
    auto copying = copyInOffLoop(version, sourcePath);
    co_await copying;
    CoreVersionMeta meta;
    meta.channel = channel.value_or(CoreChannel::stable);
    meta.digest = std::move(digest);
    meta.installedAt = nowSeconds();
    meta.source = source;
    m_state = m_state.withVersion(version, meta);
    save();
}

void CoreBinaryStore::activate(const QString& version) {
    if (!m_state.metaFor(version)) {
        throw CoreStoreStateError("activate: version " + version.toStdString() + " not installed");
    }
    std::optional<QString> previous;
    if (m_state.active && *m_state.active != version) {
        previous = m_state.active;
    }
    m_state = m_state.withPrevious(previous).withActive(version);
    save();
    prune();
}

void CoreBinaryStore::prune() {
    QStringList protectedVersions;
    for (const auto& version : {m_state.active, m_state.previous, m_state.pinnedVersion}) {
        if (version && !protectedVersions.contains(*version)) {
            protectedVersions.append(*version);
        }
    }
    std::vector<std::pair<QString, CoreVersionMeta>> others;
    for (const auto& entry : m_state.versions) {
        if (entry.second.source == CoreSource::bundled) {
            if (!protectedVersions.contains(entry.first)) {
                protectedVersions.append(entry.first);
            }
        } else if (!protectedVersions.contains(entry.first)) {
            others.push_back(entry);
        }
    }
    const auto room = static_cast<qsizetype>(m_options.keepVersions) - protectedVersions.size();
    if (room >= static_cast<qsizetype>(others.size())) {
        return;
    }
    std::stable_sort(others.begin(), others.end(),
                     [](const auto& a, const auto& b) { return a.second.installedAt > b.second.installedAt; });
    for (auto it = others.begin() + std::max<qsizetype>(room, 0); it != others.end(); ++it) {
        m_state = m_state.withoutVersion(it->first);
        const QString dir = versionDir(it->first);
        if (!isValidCoreVersionName(it->first) || !QFileInfo(dir).isDir()) {
            continue;
        }
        // Moved aside at once (one rename); deleting a core of hundreds of megabytes is left to
        // a worker, so the loop never waits for it.
        const QString aside = dir + kPrunedMark + QString::number(QRandomGenerator::global()->generate64(), 16);
        if (std::rename(QFile::encodeName(dir).constData(), QFile::encodeName(aside).constData()) != 0) {
            throw CoreStoreFileError("cannot delete " + dir.toStdString() + ": " + std::strerror(errno));
        }
    }
    save();
    sweepPruned();
}

void CoreBinaryStore::sweepPruned() const {
    auto sweep = [coresDir = m_coresDir] {
        const QDir dir(coresDir);
        for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::NoSort)) {
            if (name.contains(kPrunedMark)) {
                // A failure leaves the folder for the next sweep.
                QDir(dir.filePath(name)).removeRecursively();
            }
        }
    };
    startDetached(runOnWorker(std::move(sweep)), QStringLiteral("core store: deleting pruned versions"));
}

void CoreBinaryStore::pin(const QString& version) {
    if (!m_state.metaFor(version)) {
        throw CoreStoreStateError("pin: version " + version.toStdString() + " not installed");
    }
    m_state = m_state.withPinnedVersion(version);
    save();
}

void CoreBinaryStore::quarantine(const QString& version) {
    if (const auto meta = m_state.metaFor(version)) {
        m_state = m_state.withVersion(version, meta->withQuarantined(true));
        save();
    }
}

void CoreBinaryStore::markVerifiedGood(const QString& version) {
    if (const auto meta = m_state.metaFor(version)) {
        m_state = m_state.withVersion(version, meta->withVerifiedGood(true).withStartFailures(0));
        save();
    }
}

int CoreBinaryStore::recordStartFailure(const QString& version) {
    const auto meta = m_state.metaFor(version);
    if (!meta || meta->verifiedGood) {
        return 0;
    }
    const int failures = meta->startFailures + 1;
    m_state = m_state.withVersion(version, meta->withStartFailures(failures));
    save();
    return failures;
}

QCoro::Task<void> CoreBinaryStore::ensureBaseline() {
    if (m_state.active && executableExists(*m_state.active)) {
        co_return;
    }
    const auto shipped = discoverBundledBinary();
    if (!shipped) {
        co_return;
    }
    auto reading = readBinaryVersion(*shipped);
    const auto version = co_await reading;
    if (!version) {
        co_return;
    }
    auto copying = copyInOffLoop(*version, *shipped);
    co_await copying;
    CoreVersionMeta meta;
    if (const auto existing = m_state.metaFor(*version)) {
        meta = *existing;
    } else {
        meta.channel = CoreChannel::stable;
        meta.installedAt = nowSeconds();
    }
    meta = meta.withSource(CoreSource::bundled).withVerifiedGood(true).withQuarantined(false);
    m_state = m_state.withVersion(*version, meta).withActive(*version);
    save();
}

std::optional<QString> CoreBinaryStore::discoverBundledBinary(const QString& name) const {
    const QString fromEnvironment = qEnvironmentVariable("MIHOMO_BIN");
    if (!fromEnvironment.isEmpty() && isFile(fromEnvironment)) {
        return fromEnvironment;
    }
    const QString appDir = m_options.applicationDir.value_or(QCoreApplication::applicationDirPath());
    for (const QString& candidate : {appDir + QLatin1Char('/') + name, appDir + QStringLiteral("/core/") + name,
                                     appDir + QStringLiteral("/native/") + name}) {
        if (isFile(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> CoreBinaryStore::readBinaryVersion(QString path) const {
    ProcessRequest request;
    request.program = path;
    request.arguments = {QStringLiteral("-v")};
    request.timeout = m_options.versionTimeout;
    auto running = m_options.runner->run(std::move(request));
    const ProcessResult result = co_await running;
    if (!result.started || result.timedOut) {
        co_return std::nullopt;
    }
    static const QRegularExpression pattern(QStringLiteral("v\\d+\\.\\d+\\.\\d+"));
    const QString output = QString::fromUtf8(result.standardOutput + result.standardError);
    const auto match = pattern.match(output);
    if (!match.hasMatch()) {
        co_return std::nullopt;
    }
    co_return match.captured(0);
}

} // namespace tarvel
