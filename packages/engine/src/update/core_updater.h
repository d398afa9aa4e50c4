#pragma once

#include "base/clock.h"
#include "base/stream.h"
#include "update/core_arch.h"
#include "update/core_binary_store.h"
#include "update/core_health_checker.h"
#include "update/core_release_source.h"
#include "update/core_update_state.h"
#include "update/core_version_option.h"
#include "update/external_core_owner.h"

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QNetworkReply;

namespace tarvel {

/// Keeps the proxy core up to date where the application manages its own core executables: finds a
/// newer release, downloads and verifies it, stages it into the core store, proves that it starts
/// and activates it; quarantines what fails and rolls back a version that keeps failing to start.
/// Where another party owns the core (`ExternalCoreOwner`), installs and rollbacks go to it.
/// Every step is published on `stateStream`. Create it with `CoreUpdater::create`.
class CoreUpdater : public std::enable_shared_from_this<CoreUpdater> {
    struct Passkey {};

public:
    using LogFn = std::function<void(const QString& line)>;
    /// Asked anew at the start of every operation; none when the store owns the core.
    using OwnerResolver = std::function<QCoro::Task<std::shared_ptr<ExternalCoreOwner>>()>;

    struct Options {
        /// The architecture asked of the catalogue.
        CoreArch arch = CoreArch::amd64;
        /// Failed starts of an automatically installed version before it is rolled back.
        int rollbackThreshold = 2;
        /// Caps on what a download may hold in memory; past one it is a failed download.
        std::int64_t maxArchiveBytes = 300LL * 1024 * 1024;
        std::int64_t maxExecutableBytes = 300LL * 1024 * 1024;
        std::int64_t maxChecksumsBytes = 4LL * 1024 * 1024;
        /// A download fails when nothing arrives for `stallTimeout`, or when the archive (or the
        /// checksum list) has not arrived whole within its own bound.
        Duration stallTimeout = std::chrono::seconds(30);
        Duration archiveTimeout = std::chrono::minutes(15);
        Duration checksumsTimeout = std::chrono::minutes(2);
        /// The clock of those bounds.
        std::shared_ptr<Clock> clock = Clock::system();
        /// Where staging folders are made; the system's temporary folder by default.
        std::function<QString()> tempBase;
        /// The download client (a new one when none is given); closed by `dispose`.
        std::shared_ptr<QNetworkAccessManager> downloadClient;
    };

    static std::shared_ptr<CoreUpdater> create(std::shared_ptr<CoreBinaryStore> store,
                                               std::shared_ptr<CoreReleaseSource> source,
                                               std::shared_ptr<CoreHealthChecker> checker, LogFn log,
                                               OwnerResolver ownerResolver = {});
    static std::shared_ptr<CoreUpdater> create(std::shared_ptr<CoreBinaryStore> store,
                                               std::shared_ptr<CoreReleaseSource> source,
                                               std::shared_ptr<CoreHealthChecker> checker, LogFn log,
                                               OwnerResolver ownerResolver, Options options);

    CoreUpdater(Passkey, std::shared_ptr<CoreBinaryStore> store, std::shared_ptr<CoreReleaseSource> source,
                std::shared_ptr<CoreHealthChecker> checker, LogFn log, OwnerResolver ownerResolver, Options options);
    ~CoreUpdater();
    CoreUpdater(const CoreUpdater&) = delete;
    CoreUpdater& operator=(const CoreUpdater&) = delete;

    /// Later states only; the current one is `state`.
    [[nodiscard]] Stream<CoreUpdateState> stateStream() const { return m_stream.stream(); }
    [[nodiscard]] const CoreUpdateState& state() const { return m_state; }
    [[nodiscard]] int rollbackThreshold() const { return m_options.rollbackThreshold; }

    /// The newer supported release of the channel, or none; catalogue failures become `failed`.
    QCoro::Task<std::optional<CoreRelease>> check(CoreChannel channel);
    /// `check`, then installs the release automatically unless the pin or a quarantine forbids it.
    QCoro::Task<void> checkAndUpdate(CoreChannel channel, bool deferIfBusy = false);
    /// True when the version was installed (or handed to the owner); false after publishing `failed`.
    QCoro::Task<bool> installRelease(CoreRelease release, CoreSource source, bool deferIfBusy = false);
    /// The versions a user may switch to: local copies and the catalogue's recent releases,
    /// supported ones only, newest first.
    QCoro::Task<QList<CoreVersionOption>> rollbackOptions(CoreChannel channel);
    /// True when the switch happened; the version is pinned then.
    QCoro::Task<bool> rollbackTo(CoreVersionOption option);

    /// A session core started well.
    QCoro::Task<void> onEngineStarted();
    /// A session core failed to start: counts it against the version and rolls back when due.
    QCoro::Task<void> onEngineStartFailed();

    /// Closes the download client, the release source and the stream.
    void dispose();

    /// Whether `version` counts as newer than `other` (any version is newer than none).
    [[nodiscard]] static bool isNewer(const QString& version, const std::optional<QString>& other);

private:
    struct OwnerInstall {
        std::optional<CoreSource> source;
        bool startSeen = false;
        int failedStarts = 0;
        bool happened = false;
    };
    struct Downloads {
        std::shared_ptr<QNetworkAccessManager> client;
        std::shared_ptr<Clock> clock;
        Duration stallTimeout{};
        std::vector<QPointer<QNetworkReply>> inFlight;
        bool closed = false;
    };

    void publish(CoreUpdateState state);
    void log(const QString& line) const;
    QCoro::Task<std::shared_ptr<ExternalCoreOwner>> resolveOwner() const;
    QCoro::Task<bool> installIntoStore(CoreRelease release, CoreSource source);
    QCoro::Task<bool> installByOwner(std::shared_ptr<ExternalCoreOwner> owner, CoreRelease release, CoreSource source,
                                     bool deferIfBusy);
    QCoro::Task<bool> verify(QByteArray bytes, CoreRelease release);
    /// GET of `url` with the download client: the body of a 200 answer of at most `maxBytes`;
    /// anything else fails as a `network` failure.
    static QCoro::Task<QByteArray> download(std::shared_ptr<Downloads> downloads, QString url, std::int64_t maxBytes,
                                            Duration timeout);
    QCoro::Task<void> ownerStartFailed(std::shared_ptr<ExternalCoreOwner> owner);
    QCoro::Task<void> storeStartFailed();

    std::shared_ptr<CoreBinaryStore> m_store;
    std::shared_ptr<CoreReleaseSource> m_source;
    std::shared_ptr<CoreHealthChecker> m_checker;
    LogFn m_log;
    OwnerResolver m_ownerResolver;
    Options m_options;
    std::shared_ptr<Downloads> m_downloads;
    OwnerInstall m_ownerInstall;
    CoreUpdateState m_state;
    StreamController<CoreUpdateState> m_stream;
};

} // namespace tarvel
