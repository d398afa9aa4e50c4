#pragma once

#include "base/clock.h"
#include "base/process_runner.h"
#include "update/core_store_state.h"

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

namespace tarvel {

/// An operation on a version the store does not hold, or a version name it refuses.
class CoreStoreStateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// A file-system failure while saving the state or copying or deleting a core.
class CoreStoreFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Core executables side by side, one folder per version ("<cores>/<version>/mihomo"), with
/// "state.json" saying which is active, previous and pinned and what is known of each.
class CoreBinaryStore {
public:
    struct Options {
        /// Runs "-v" on a core to read its version.
        std::shared_ptr<ProcessRunner> runner = QProcessRunner::shared();
        /// Gives the install times (whole seconds of its now).
        std::shared_ptr<Clock> clock = Clock::system();
        /// How long a core may take to print its version before it is killed.
        std::chrono::milliseconds versionTimeout = std::chrono::seconds(5);
        /// Where the shipped core is looked for; the running executable's folder when none.
        std::optional<QString> applicationDir;
        /// Versions kept after an activation, protected ones included.
        int keepVersions = 5;
    };

    /// Loads "state.json", or rebuilds the state from the version folders when it cannot be read.
    explicit CoreBinaryStore(QString coresDir);
    CoreBinaryStore(QString coresDir, Options options);

    [[nodiscard]] const QString& coresDir() const { return m_coresDir; }
    [[nodiscard]] const CoreStoreState& state() const { return m_state; }
    [[nodiscard]] QString stateFilePath() const;

    /// "<cores>/<version>".
    [[nodiscard]] QString versionDir(const QString& version) const;
    /// "<cores>/<version>/mihomo".
    [[nodiscard]] QString managedBinaryPath(const QString& version) const;

    [[nodiscard]] std::optional<CoreVersionMeta> metaFor(const QString& version) const;
    /// Recorded versions, in order, whose executable exists.
    [[nodiscard]] QStringList installedVersions() const;

    /// Copies the executable in (an existing one is kept), made executable, and records the version
    /// anew (not verified, no failures). Neither activates nor prunes. The copy (of up to hundreds
    /// of megabytes) is made on a worker and appears under its name only once it is whole; the
    /// record is made on the loop afterwards. Fails with CoreStoreStateError for a version that is
    /// not a valid folder name.
    QCoro::Task<void> importBinary(QString version, QString sourcePath, std::optional<CoreChannel> channel,
                                   std::optional<QString> digest, CoreSource source);

    /// Makes a recorded version active (the old one becomes previous), then prunes. A pruned
    /// version's folder is gone from its place when this returns; what it held is deleted on a
    /// worker.
    void activate(const QString& version);
    void pin(const QString& version);
    /// Both do nothing for a version without a record.
    void quarantine(const QString& version);
    void markVerifiedGood(const QString& version);
    /// Counts a failed start; 0 and no change for an unrecorded or verified-good version.
    int recordStartFailure(const QString& version);

    /// Where the store does not manage its own cores yet: copies the shipped core in and makes it
    /// active when no usable active version exists. Never fails on a missing shipped core.
    QCoro::Task<void> ensureBaseline();

    /// $MIHOMO_BIN when it names a file, else `name` beside the running executable, in its "core"
    /// folder or in its "native" folder; none when there is none.
    [[nodiscard]] std::optional<QString> discoverBundledBinary(const QString& name = QStringLiteral("mihomo")) const;

    /// The "vX.Y.Z" that the executable prints for "-v", or none (also when it hangs past the
    /// time-out, after which it is killed).
    QCoro::Task<std::optional<QString>> readBinaryVersion(QString path) const;

private:
    void load();
    [[nodiscard]] CoreStoreState rebuildFromDisk() const;
    [[nodiscard]] CoreStoreState sanitised(CoreStoreState state) const;
    [[nodiscard]] bool executableExists(const QString& version) const;
    /// Copies the executable in on a worker (an existing one is kept).
    QCoro::Task<void> copyInOffLoop(QString version, QString sourcePath);
    /// Deletes, on a worker, the folders pruning moved aside (and any left by an earlier run).
    void sweepPruned() const;
    void save();
    void prune();
    [[nodiscard]] std::int64_t nowSeconds() const;

    QString m_coresDir;
    Options m_options;
    CoreStoreState m_state;
};

} // namespace tarvel
