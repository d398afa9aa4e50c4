#include "update/core_updater.h"

#include "base/detached.h"
#include "base/worker.h"
#include "update/core_release_exception.h"
#include "update/core_archive.h"
#include "update/core_version.h"
#include "update/reply_bounds.h"
#include "vpn_engine/engine_exception.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryDir>
#include <qcoro/qcoronetworkreply.h>

#include <stdexcept>
#include <utility>
#include <vector>

namespace tarvel {

namespace {


QString withoutLeadingV(const QString& version) {
    return version.startsWith(QLatin1Char('v')) ? version.mid(1) : version;
}

// A tag from the catalogue as one log line can carry it: control and non-ASCII characters become
// "?", and a long one is cut.
QString printableTag(const QString& tag) {
    constexpr qsizetype kShown = 64;
    QString shown;
    for (const QChar c : tag.left(kShown)) {
        shown += c.unicode() >= 0x20 && c.unicode() < 0x7f ? c : QLatin1Char('?');
    }
    if (tag.size() > kShown) {
        shown += QStringLiteral("…");
    }
    return QLatin1Char('"') + shown + QLatin1Char('"');
}

QString describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown failure");
    }
}

QCoro::Task<QString> sha256Hex(QByteArray bytes) {
    auto work = [bytes] { return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()); };
    auto hashing = runOnWorker(work);
    QString hex = co_await hashing;
    co_return hex;
}

// Removes a staging folder on every path out of an install. The folder holds a whole core, so
// the deletion runs on a worker: awaited on the way through, left to finish by itself on the way
// out of a failure.
class StagingFolder {
public:
    StagingFolder() = default;
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;
    ~StagingFolder() {
        if (!m_path.isEmpty()) {
            startDetached(runOnWorker(deletion(std::exchange(m_path, {}))), QStringLiteral("updater: staging clean-up"));
        }
    }
    void set(QString path) { m_path = std::move(path); }
    QCoro::Task<void> remove() {
        if (m_path.isEmpty()) {
            co_return;
        }
        auto removing = runOnWorker(deletion(std::exchange(m_path, {})));
        co_await removing;
    }

private:
    static std::function<void()> deletion(QString path) {
        return [path = std::move(path)] { QDir(path).removeRecursively(); };
    }

    QString m_path;
};

} // namespace

std::shared_ptr<CoreUpdater> CoreUpdater::create(std::shared_ptr<CoreBinaryStore> store,
                                                 std::shared_ptr<CoreReleaseSource> source,
                                                 std::shared_ptr<CoreHealthChecker> checker, LogFn log,
                                                 OwnerResolver ownerResolver) {
    return create(std::move(store), std::move(source), std::move(checker), std::move(log), std::move(ownerResolver),
                  Options{});
}

std::shared_ptr<CoreUpdater> CoreUpdater::create(std::shared_ptr<CoreBinaryStore> store,
                                                 std::shared_ptr<CoreReleaseSource> source,
                                                 std::shared_ptr<CoreHealthChecker> checker, LogFn log,
                                                 OwnerResolver ownerResolver, Options options) {
    return std::make_shared<CoreUpdater>(Passkey{}, std::move(store), std::move(source), std::move(checker),
                                         std::move(log), std::move(ownerResolver), std::move(options));
}

CoreUpdater::CoreUpdater(Passkey, std::shared_ptr<CoreBinaryStore> store, std::shared_ptr<CoreReleaseSource> source,
                         std::shared_ptr<CoreHealthChecker> checker, LogFn log, OwnerResolver ownerResolver,
                         Options options)
    : m_store(std::move(store)),
      m_source(std::move(source)),
      m_checker(std::move(checker)),
      m_log(std::move(log)),
      m_ownerResolver(std::move(ownerResolver)),
      m_options(std::move(options)),
      m_downloads(std::make_shared<Downloads>()) {
    m_downloads->client =
        m_options.downloadClient ? m_options.downloadClient : std::make_shared<QNetworkAccessManager>();
    m_downloads->clock = m_options.clock ? m_options.clock : Clock::system();
    m_downloads->stallTimeout = m_options.stallTimeout;
    m_options.downloadClient.reset();
}

CoreUpdater::~CoreUpdater() {
    m_downloads->closed = true;
    const auto replies = std::exchange(m_downloads->inFlight, {});
    for (const QPointer<QNetworkReply>& reply : replies) {
        if (reply) {
            reply->abort();
        }
    }
}

bool CoreUpdater::isNewer(const QString& version, const std::optional<QString>& other) {
    if (!other) {
        return true;
    }
    if (version == *other) {
        return false;
    }
    const auto order = compareCoreVersions(version, *other);
    return !(order && *order <= 0);
}

void CoreUpdater::publish(CoreUpdateState state) {
    m_state = state;
    m_stream.add(std::move(state));
}

void CoreUpdater::log(const QString& line) const {
    if (m_log) {
        m_log(line);
    }
}

QCoro::Task<std::shared_ptr<ExternalCoreOwner>> CoreUpdater::resolveOwner() const {
    if (!m_ownerResolver) {
        co_return std::shared_ptr<ExternalCoreOwner>();
    }
    auto resolving = m_ownerResolver();
    std::shared_ptr<ExternalCoreOwner> owner = co_await resolving;
    co_return owner;
}

void CoreUpdater::dispose() {
    m_downloads->closed = true;
    const auto replies = std::exchange(m_downloads->inFlight, {});
    for (const QPointer<QNetworkReply>& reply : replies) {
        if (reply) {
            reply->abort();
        }
    }
    if (m_source) {
        m_source->close();
    }
    m_stream.close();
}

QCoro::Task<std::optional<CoreRelease>> CoreUpdater::check(CoreChannel channel) {
    auto self = shared_from_this();
    publish(CoreUpdateState::of(CoreUpdatePhase::checking));
    std::optional<CoreRelease> candidate;
    try {
        auto resolving = resolveOwner();
        std::shared_ptr<ExternalCoreOwner> owner = co_await resolving;
        std::optional<QString> current;
        if (owner) {
            auto asking = owner->installedVersion();
            current = co_await asking;
            if (!current) {
                publish(CoreUpdateState::failure(QStringLiteral("coreVersionUnknown")));
                log(QStringLiteral("[updater] core owner cannot name its version — no claim"));
                co_return std::nullopt;
            }
        } else {
            current = m_store->state().active;
        }

        auto askingFirst = m_source->latest(channel, m_options.arch);
        std::optional<CoreRelease> first = co_await askingFirst;
        if (first && isNewer(first->tag, current)) {
            candidate = first;
        } else if (channel == CoreChannel::alpha && current && isSemver(*current)) {
            auto askingStable = m_source->latest(CoreChannel::stable, m_options.arch);
            std::optional<CoreRelease> stable = co_await askingStable;
            if (stable && isNewer(stable->tag, current)) {
                candidate = stable;
            }
        }
        if (candidate && !isCoreVersionSupported(candidate->tag)) {
            log(QStringLiteral("[updater] candidate ") + candidate->tag + QStringLiteral(" below min ") +
                kMinimumCoreVersion + QStringLiteral(" — skip"));
            candidate.reset();
        }
    } catch (const CoreReleaseException& e) {
        const QString name = coreReleaseErrorName(e.kind());
        publish(CoreUpdateState::failure(name));
        log(QStringLiteral("[updater] check failed: ") + name);
        co_return std::nullopt;
    }
    if (candidate) {
        publish(CoreUpdateState::of(CoreUpdatePhase::available, candidate));
    } else {
        publish(CoreUpdateState::of(CoreUpdatePhase::upToDate));
    }
    co_return candidate;
}

QCoro::Task<void> CoreUpdater::checkAndUpdate(CoreChannel channel, bool deferIfBusy) {
    auto self = shared_from_this();
    auto checking = check(channel);
    const std::optional<CoreRelease> release = co_await checking;
    if (!release) {
        co_return;
    }
    const std::optional<QString> pin = m_store->state().pinnedVersion;
    if (pin && !isNewer(release->tag, pin)) {
        log(QStringLiteral("[updater] pin=") + *pin + QStringLiteral(": ") + release->tag +
            QStringLiteral(" not newer — skip"));
        co_return;
    }
    const auto meta = m_store->metaFor(release->tag);
    if (meta && meta->quarantined) {
        log(QStringLiteral("[updater] ") + release->tag + QStringLiteral(" quarantined — skip auto-update"));
        co_return;
    }
    auto installing = installRelease(*release, CoreSource::autoUpdate, deferIfBusy);
    co_await installing;
}

QCoro::Task<bool> CoreUpdater::installRelease(CoreRelease release, CoreSource source, bool deferIfBusy) {
    auto self = shared_from_this();
    auto resolving = resolveOwner();
    std::shared_ptr<ExternalCoreOwner> owner = co_await resolving;
    // The tag names a store folder (and the owner's): refuse one the store would not accept
    // before any path is built from it.
    if (!isValidCoreVersionName(release.tag)) {
        publish(CoreUpdateState::failure(coreReleaseErrorName(CoreReleaseError::parse), release));
        log(QStringLiteral("[updater] install refused: the tag ") + printableTag(release.tag) +
            QStringLiteral(" is not a version name the store accepts"));
        co_return false;
    }
    if (owner) {
        auto installing = installByOwner(std::move(owner), std::move(release), source, deferIfBusy);
        const bool installed = co_await installing;
        co_return installed;
    }
    auto installing = installIntoStore(std::move(release), source);
    const bool installed = co_await installing;
    co_return installed;
}

QCoro::Task<bool> CoreUpdater::installIntoStore(CoreRelease release, CoreSource source) {
    const QString tag = release.tag;
    std::exception_ptr failure;
    try {
        StagingFolder staging;
        if (!QFileInfo(m_store->managedBinaryPath(tag)).isFile()) {
            CoreUpdateState downloading = CoreUpdateState::of(CoreUpdatePhase::downloading, release);
            downloading.progress = 0.0;
            publish(downloading);
            auto fetching = download(m_downloads, release.downloadUrl, m_options.maxArchiveBytes, m_options.archiveTimeout);
            QByteArray bytes = co_await fetching;

            publish(CoreUpdateState::of(CoreUpdatePhase::verifying, release));
            auto verifying = verify(bytes, release);
            const bool matches = co_await verifying;
            if (!matches) {
                publish(CoreUpdateState::failure(QStringLiteral("digestMismatch"), release));
                log(QStringLiteral("[updater] digest mismatch ") + tag + QStringLiteral(" — reject, active unchanged"));
                co_return false;
            }

            publish(CoreUpdateState::of(CoreUpdatePhase::staging, release));
            const QString base = m_options.tempBase ? m_options.tempBase() : QDir::tempPath();
            const std::int64_t maxBytes = m_options.maxExecutableBytes;
            const QString url = release.downloadUrl;
            auto work = [bytes = std::move(bytes), base, maxBytes, url] {
                return stageCoreExecutable(bytes, base, maxBytes, url);
            };
            auto extracting = runOnWorker(std::move(work));
            const QString stagedDir = co_await extracting;
            staging.set(stagedDir);
            auto importing = m_store->importBinary(tag, QDir(stagedDir).filePath(kCoreExecutableName), release.channel,
                                                   release.digest, source);
            co_await importing;
            auto cleaning = staging.remove();
            co_await cleaning;
        }

        publish(CoreUpdateState::of(CoreUpdatePhase::healthChecking, release));
        auto checking = m_checker->isHealthy(m_store->managedBinaryPath(tag));
        const bool healthy = co_await checking;
        if (healthy) {
            publish(CoreUpdateState::of(CoreUpdatePhase::activating, release));
            m_store->activate(tag);
            publish(CoreUpdateState::of(CoreUpdatePhase::done, release));
            log(QStringLiteral("[updater] activated ") + tag + QStringLiteral(" (") + coreSourceName(source) +
                QLatin1Char(')'));
            co_return true;
        }
        m_store->quarantine(tag);
        publish(CoreUpdateState::failure(QStringLiteral("healthCheckFailed"), release));
        log(QStringLiteral("[updater] health-check FAIL ") + tag + QStringLiteral(" → quarantine, active unchanged"));
        co_return false;
    } catch (const CoreReleaseException& e) {
        publish(CoreUpdateState::failure(coreReleaseErrorName(e.kind()), release));
        co_return false;
    } catch (...) {
        failure = std::current_exception();
    }
    publish(CoreUpdateState::failure(QStringLiteral("unknown"), release));
    log(QStringLiteral("[updater] install error ") + tag + QStringLiteral(": ") + describe(failure));
    co_return false;
}

QCoro::Task<bool> CoreUpdater::installByOwner(std::shared_ptr<ExternalCoreOwner> owner, CoreRelease release,
                                              CoreSource source, bool deferIfBusy) {
    const QString tag = release.tag;
    publish(CoreUpdateState::of(CoreUpdatePhase::downloading, release));
    QString code;
    try {
        auto installing = owner->install(tag);
        co_await installing;
        m_ownerInstall = OwnerInstall{source, false, 0, true};
        auto asking = owner->installedVersion();
        const std::optional<QString> running = co_await asking;
        if (running && withoutLeadingV(*running) != withoutLeadingV(tag)) {
            publish(CoreUpdateState::of(CoreUpdatePhase::awaitingRestart, release));
            log(QStringLiteral("[updater] ") + tag +
                QStringLiteral(" installed by the core owner; it starts with the next start of the core (running ") +
                *running + QLatin1Char(')'));
            co_return true;
        }
        publish(CoreUpdateState::of(CoreUpdatePhase::done, release));
        log(QStringLiteral("[updater] ") + tag + QStringLiteral(" installed by the core owner"));
        co_return true;
    } catch (const EngineException& e) {
        code = e.code();
    } catch (...) {
        code = QStringLiteral("unknown");
    }
    if (deferIfBusy && code == QStringLiteral("coreRunning")) {
        publish(CoreUpdateState::of(CoreUpdatePhase::available, release));
        log(QStringLiteral("[updater] ") + tag + QStringLiteral(" waits for the session to end"));
        co_return false;
    }
    publish(CoreUpdateState::failure(code, release));
    log(QStringLiteral("[updater] core owner refused ") + tag + QStringLiteral(": ") + code);
    co_return false;
}

QCoro::Task<QByteArray> CoreUpdater::download(std::shared_ptr<Downloads> downloads, QString url, std::int64_t maxBytes,
                                              Duration timeout) {
    const auto failed = [&url](const QString& why = {}) {
        return CoreReleaseException(CoreReleaseError::network, QStringLiteral("download ") + url + why);
    };
    if (downloads->closed || !downloads->client) {
        throw failed();
    }
    QNetworkReply* reply = downloads->client->get(QNetworkRequest{QUrl(url)});
    QPointer<QNetworkReply> guard(reply);
    downloads->inFlight.push_back(guard);

    // Only as much as the cap allows is ever held: past it the transfer is aborted.
    struct Body {
        QByteArray bytes;
        bool overCap = false;
    };
    auto body = std::make_shared<Body>();
    const auto take = [reply, body, maxBytes] {
        if (body->overCap) {
            reply->readAll();
            return;
        }
        const QByteArray chunk = reply->readAll();
        if (body->bytes.size() + chunk.size() > maxBytes) {
            body->overCap = true;
            body->bytes.clear();
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
            return;
        }
        body->bytes.append(chunk);
    };
    QObject::connect(reply, &QNetworkReply::readyRead, reply, take);
    // A stalled or endless host fails the download instead of leaving the state at downloading.
    ReplyBounds bounds(reply, downloads->clock, downloads->stallTimeout, timeout);
    auto finished = qCoro(reply).waitForFinished();
    co_await finished;
    std::erase_if(downloads->inFlight, [reply](const QPointer<QNetworkReply>& p) { return !p || p.data() == reply; });
    if (!guard) {
        throw failed();
    }
    reply->deleteLater();
    if (bounds.timedOut()) {
        throw failed(QStringLiteral(": timed out"));
    }
    if (!body->overCap) {
        take();
    }
    if (body->overCap) {
        throw failed(QStringLiteral(": passes ") + QString::number(maxBytes) + QStringLiteral(" bytes"));
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        throw failed();
    }
    if (status.toInt() != 200) {
        throw CoreReleaseException(CoreReleaseError::network, QStringLiteral("download ") + status.toString());
    }
    // A 200 cut short (aborted, reset) holds part of a body only.
    if (reply->error() != QNetworkReply::NoError) {
        throw failed();
    }
    QByteArray bytes = std::move(body->bytes);
    co_return bytes;
}

QCoro::Task<bool> CoreUpdater::verify(QByteArray bytes, CoreRelease release) {
    auto hashing = sha256Hex(std::move(bytes));
    const QString computed = co_await hashing;
    if (release.digest && release.digest->startsWith(QStringLiteral("sha256:"), Qt::CaseInsensitive)) {
        co_return release.digest->toLower().mid(7) == computed;
    }
    if (!release.checksumsUrl) {
        co_return false;
    }
    QByteArray listing;
    try {
        auto fetching =
            download(m_downloads, *release.checksumsUrl, m_options.maxChecksumsBytes, m_options.checksumsTimeout);
        listing = co_await fetching;
    } catch (const CoreReleaseException&) {
        co_return false;
    }
    const QString asset = release.assetName.toLower();
    const QStringList lines = QString::fromUtf8(listing).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const QString text = line.trimmed().toLower();
        if (text.contains(asset) && text.contains(computed)) {
            co_return true;
        }
    }
    co_return false;
}

QCoro::Task<QList<CoreVersionOption>> CoreUpdater::rollbackOptions(CoreChannel channel) {
    auto self = shared_from_this();
    auto resolving = resolveOwner();
    std::shared_ptr<ExternalCoreOwner> owner = co_await resolving;
    std::optional<QString> current;
    QList<CoreVersionOption> options;
    if (owner) {
        auto asking = owner->installedVersion();
        current = co_await asking;
    } else {
        current = m_store->state().active;
        for (const QString& version : m_store->installedVersions()) {
            const auto meta = m_store->metaFor(version);
            options.append(CoreVersionOption{version, meta ? meta->channel : channel, true, version == current,
                                             std::nullopt});
        }
    }
    try {
        auto asking = m_source->recent(channel, m_options.arch, 5);
        const QList<CoreRelease> releases = co_await asking;
        for (const CoreRelease& release : releases) {
            qsizetype local = -1;
            for (qsizetype i = 0; i < options.size(); ++i) {
                if (options[i].version == release.tag) {
                    local = i;
                    break;
                }
            }
            CoreVersionOption option{release.tag, release.channel, local >= 0 && options[local].installed,
                                     release.tag == current, release};
            if (local >= 0) {
                options[local] = option;
            } else {
                options.append(option);
            }
        }
    } catch (const CoreReleaseException& e) {
        log(QStringLiteral("[updater] rollbackOptions: catalog unavailable (") + coreReleaseErrorName(e.kind()) +
            QStringLiteral(") — local only"));
    }

    QList<CoreVersionOption> kept;
    for (const CoreVersionOption& option : options) {
        if (isCoreVersionSupported(option.version)) {
            kept.append(option);
        }
    }
    // Newest first; versions that do not compare go by text, the greater first. An insertion
    // sort, since the mixed rule is no strict weak order.
    const auto before = [](const CoreVersionOption& a, const CoreVersionOption& b) {
        const auto order = compareCoreVersions(a.version, b.version);
        return order ? *order > 0 : a.version > b.version;
    };
    for (qsizetype i = 1; i < kept.size(); ++i) {
        for (qsizetype j = i; j > 0 && before(kept[j], kept[j - 1]); --j) {
            kept.swapItemsAt(j, j - 1);
        }
    }
    co_return kept;
}

QCoro::Task<bool> CoreUpdater::rollbackTo(CoreVersionOption option) {
    auto self = shared_from_this();
    const QString version = option.version;
    if (!isCoreVersionSupported(version)) {
        log(QStringLiteral("[updater] rollback to ") + version + QStringLiteral(" refused: below min ") +
            kMinimumCoreVersion);
        publish(CoreUpdateState::failure(QStringLiteral("belowMinVersion")));
        co_return false;
    }
    auto resolving = resolveOwner();
    std::shared_ptr<ExternalCoreOwner> owner = co_await resolving;
    if (!owner && option.installed && isValidCoreVersionName(version) &&
        m_store->installedVersions().contains(version)) {
        m_store->activate(version);
        m_store->pin(version);
        publish(CoreUpdateState::of(CoreUpdatePhase::done));
        log(QStringLiteral("[updater] manual rollback to local ") + version + QStringLiteral(" (pin)"));
        co_return true;
    }
    if (option.release) {
        const CoreRelease release = *option.release;
        auto installing = installRelease(release, CoreSource::manual);
        const bool installed = co_await installing;
        if (installed) {
            // A core owner keeps its versions itself; the store can only pin what it holds.
            if (m_store->metaFor(release.tag)) {
                m_store->pin(release.tag);
            } else {
                log(QStringLiteral("[updater] ") + release.tag +
                    QStringLiteral(" is held by the core owner, not the local store — not pinned"));
            }
        }
        co_return installed;
    }
    log(QStringLiteral("[updater] rollback to ") + version + QStringLiteral(" impossible: no local copy or release"));
    co_return false;
}

QCoro::Task<void> CoreUpdater::onEngineStarted() {
    auto self = shared_from_this();
    auto resolving = resolveOwner();
    std::shared_ptr<ExternalCoreOwner> owner = co_await resolving;
    if (owner) {
        m_ownerInstall.startSeen = true;
        co_return;
    }
    if (const auto active = m_store->state().active) {
        m_store->markVerifiedGood(*active);
    }
}

QCoro::Task<void> CoreUpdater::onEngineStartFailed() {
    auto self = shared_from_this();
    auto resolving = resolveOwner();
    std::shared_ptr<ExternalCoreOwner> owner = co_await resolving;
    if (owner) {
        auto handling = ownerStartFailed(std::move(owner));
        co_await handling;
    } else {
        auto handling = storeStartFailed();
        co_await handling;
    }
}

QCoro::Task<void> CoreUpdater::storeStartFailed() {
    const std::optional<QString> active = m_store->state().active;
    if (!active) {
        co_return;
    }
    const std::optional<CoreVersionMeta> meta = m_store->metaFor(*active);
    if (!meta) {
        co_return;
    }
    auto checking = m_checker->isHealthy(m_store->managedBinaryPath(*active));
    const bool healthy = co_await checking;
    if (healthy) {
        log(QStringLiteral("[updater] start failed but ") + *active +
            QStringLiteral(" alive → configFailure, no rollback"));
        co_return;
    }
    // Another operation may have switched versions during the check: the report was about this one.
    if (m_store->state().active != active) {
        log(QStringLiteral("[updater] start failed on ") + *active + QStringLiteral(", but ") +
            m_store->state().active.value_or(QStringLiteral("no version")) +
            QStringLiteral(" became active during the health check — not counted"));
        co_return;
    }
    const int failures = m_store->recordStartFailure(*active);
    const std::optional<QString> previous = m_store->state().previous;
    const bool usable = previous && isCoreVersionSupported(*previous);
    if (previous && !usable) {
        log(QStringLiteral("[updater] previous ") + *previous + QStringLiteral(" below min ") + kMinimumCoreVersion +
            QStringLiteral(" — no auto-rollback"));
    }
    if (!meta->verifiedGood && meta->source == CoreSource::autoUpdate && usable &&
        failures >= m_options.rollbackThreshold) {
        m_store->quarantine(*active);
        m_store->activate(*previous);
        publish(CoreUpdateState::of(CoreUpdatePhase::rolledBack));
        log(QStringLiteral("[updater] AUTO-ROLLBACK: ") + *active + QStringLiteral(" broken (x") +
            QString::number(failures) + QStringLiteral(") → ") + *previous);
        co_return;
    }
    log(QStringLiteral("[updater] ") + *active + QStringLiteral(" binaryStartFailure x") + QString::number(failures) +
        QStringLiteral(" (threshold ") + QString::number(m_options.rollbackThreshold) + QLatin1Char(')'));
}

QCoro::Task<void> CoreUpdater::ownerStartFailed(std::shared_ptr<ExternalCoreOwner> owner) {
    auto asking = owner->binaryPath();
    const std::optional<QString> path = co_await asking;
    bool healthy = false;
    if (path) {
        auto checking = m_checker->isHealthy(*path);
        healthy = co_await checking;
    }
    if (!path || healthy) {
        log(QStringLiteral("[updater] start failed on an externally owned core — configFailure, no rollback"));
        co_return;
    }
    const int failures = ++m_ownerInstall.failedStarts;
    const CoreSource source = m_ownerInstall.source.value_or(CoreSource::bundled);
    if (!m_ownerInstall.startSeen && source == CoreSource::autoUpdate && m_ownerInstall.happened &&
        failures >= m_options.rollbackThreshold) {
        QString refusal;
        try {
            auto rolling = owner->rollback();
            co_await rolling;
        } catch (const EngineException& e) {
            refusal = e.code();
        } catch (...) {
            refusal = QStringLiteral("unknown");
        }
        if (!refusal.isEmpty()) {
            log(QStringLiteral("[updater] owner rollback refused: ") + refusal);
            co_return;
        }
        m_ownerInstall.failedStarts = 0;
        m_ownerInstall.startSeen = false;
        m_ownerInstall.source = CoreSource::bundled;
        publish(CoreUpdateState::of(CoreUpdatePhase::rolledBack));
        log(QStringLiteral("[updater] AUTO-ROLLBACK: owner restored the previous core (x") + QString::number(failures) +
            QLatin1Char(')'));
        co_return;
    }
    log(QStringLiteral("[updater] owner binaryStartFailure x") + QString::number(failures) +
        QStringLiteral(" (threshold ") + QString::number(m_options.rollbackThreshold) + QLatin1Char(')'));
}

} // namespace tarvel
