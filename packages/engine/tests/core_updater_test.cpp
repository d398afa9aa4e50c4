// The core updater end to end: a loopback catalogue and download host, ZIP archives made here
// (holding the stand-in core, healthy or broken by its start profile, or a text file), a real
// core store in a temporary folder and the real health check.
#include "core_release_fixture.h"
#include "test_support/async.h"
#include "update/core_release_exception.h"
#include "update/core_updater.h"
#include "update/github_release_source.h"
#include "update/mihomo_health_checker.h"
#include "vpn_engine/engine_exception.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tarvel {
// Readable failures for the updater's values.
inline void PrintTo(const CoreRelease& release, std::ostream* os) { *os << release.toString().toStdString(); }
// GoogleTest finds these overloads through the namespace of the argument, so they must stay in
// tarvel and not move to the unnamed namespace below. Unset optional fields print as "none".
inline void PrintTo(const CoreUpdateState& state, std::ostream* os) {
    *os << toString(state.phase).toStdString() << " release=" << (state.release ? state.release->tag.toStdString() : "none")
        << " error=" << state.errorCode.value_or(QStringLiteral("none")).toStdString()
        << " progress=" << (state.progress ? std::to_string(*state.progress) : "none");
}
inline void PrintTo(CoreUpdatePhase phase, std::ostream* os) { *os << toString(phase).toStdString(); }
} // namespace tarvel

using namespace tarvel;
using namespace tarvel::test;

namespace {

// These request targets serve both to set the loopback server's answers and to count its requests.
// The query is part of the target, so the one for recent releases has to match what the source
// sends, down to per_page=5.
const QByteArray kLatest = "/repos/MetaCubeX/mihomo/releases/latest";
const QByteArray kAlpha = "/repos/MetaCubeX/mihomo/releases/tags/Prerelease-Alpha";
const QByteArray kRecent = "/repos/MetaCubeX/mihomo/releases?per_page=5";

// The file is read once for the whole run. The same bytes go into the archive and are later
// compared with the installed core.
const QByteArray& standinBytes() {
    static const QByteArray bytes = readBytes(toolPath(QStringLiteral("mihomo")));
    return bytes;
}

/// A text file, a folder and, inside it, the stand-in core.
const QByteArray& coreZip() {
    static const QByteArray zip = makeZip({{"README.md", "read me first\n"},
                                           {"mihomo-windows-amd64/", {}},
                                           {"mihomo-windows-amd64/mihomo", standinBytes()}});
    return zip;
}

/// An archive holding only a text file.
QByteArray textZip(const QByteArray& text = "just some notes\n") {
    // An archive like this verifies and unpacks like any other, but its content cannot run, so an
    // install that gets as far as the health check fails there.
    return makeZip({{"notes.txt", text}});
}

/// Start profiles by folder for the stand-in cores this process starts, while it lives.
class CoreProfiles {
public:
    // The variable maps one folder to one profile, and child processes inherit it. A core started
    // from another folder is not affected, so one version can be broken while its neighbour stays
    // healthy.
    CoreProfiles(const QString& folder, const Json& profile) {
        const Json byPath = {{folder.toStdString(), profile}};
        qputenv("TARVEL_MIHOMO_PROFILES", QByteArray::fromStdString(byPath.dump()));
    }
    // The variable is removed, not put back to an earlier value, so two of these objects must not
    // overlap.
    ~CoreProfiles() { qunsetenv("TARVEL_MIHOMO_PROFILES"); }
};

// A scripted owner: tests set its fields to choose the version it reports, the path it gives and
// the calls it refuses. A refusal is thrown as an EngineException carrying the given code, and the
// calls are kept in order.
class FakeOwner : public ExternalCoreOwner {
public:
    std::optional<QString> version;
    std::optional<QString> path;
    /// The version in use becomes the installed one.
    bool adoptOnInstall = true;
    std::optional<QString> installRefusal;
    std::optional<QString> rollbackRefusal;
    QStringList calls;

    QCoro::Task<std::optional<QString>> installedVersion() override {
        auto copy = version;
        co_return copy;
    }
    QCoro::Task<void> install(QString v) override {
        // Noted before the refusal is checked, so a refused attempt appears in the list as well.
        calls << QStringLiteral("install ") + v;
        if (installRefusal) {
            throw EngineException(*installRefusal);
        }
        // When this is off the install succeeds but the old version is still reported, as with an
        // owner whose running core changes only at its next start.
        if (adoptOnInstall) {
            version = v;
        }
        co_return;
    }
    QCoro::Task<void> rollback() override {
        calls << QStringLiteral("rollback");
        if (rollbackRefusal) {
            throw EngineException(*rollbackRefusal);
        }
        co_return;
    }
    QCoro::Task<std::optional<QString>> binaryPath() override {
        auto copy = path;
        co_return copy;
    }
};

// The pointer is taken by value, so the coroutine holds its own reference to the owner. A null
// pointer passes through and means that there is no owner.
QCoro::Task<std::shared_ptr<ExternalCoreOwner>> giveOwner(std::shared_ptr<ExternalCoreOwner> owner) {
    co_return owner;
}

// Each test gets its own temporary folder, loopback server and updater. The updater reports
// through two channels that the tests compare: log lines in logs and state changes in states.
class CoreUpdaterTest : public ::testing::Test {
protected:
    void SetUp() override { makeUpdater(); }
    void TearDown() override {
        if (updater) {
            updater->dispose();
        }
    }

    // Tests call this again to apply other limits or to start over on a changed folder. The old
    // updater is disposed of first, and the new store opens the same cores folder, so versions
    // already there carry over unless the test removes them.
    void makeUpdater(CoreUpdater::Options options = {}, GithubReleaseSource::Options sourceOptions = {}) {
        if (updater) {
            updater->dispose();
        }
        store = std::make_shared<CoreBinaryStore>(coresDir());
        sourceOptions.apiBase = QUrl(server.base());
        auto source = std::make_shared<GithubReleaseSource>(nullptr, sourceOptions);
        MihomoHealthChecker::Options checkOptions;
        const QString healthBase = scratch.filePath(QStringLiteral("health"));
        QDir().mkpath(healthBase);
        // Health checks and staging get separate base folders, so a test can tell which of the two
        // left something behind.
        checkOptions.tempBase = [healthBase] { return healthBase; };
        checkOptions.pollWindow = std::chrono::seconds(5);
        auto checker = std::make_shared<MihomoHealthChecker>(checkOptions);
        const QString stageBase = scratch.filePath(QStringLiteral("stage"));
        QDir().mkpath(stageBase);
        options.tempBase = [stageBase] { return stageBase; };
        // The member is read at each call, not captured now, so a test may set an owner after the
        // updater has been built.
        auto resolver = [this] { return giveOwner(owner); };
        updater = CoreUpdater::create(store, source, checker, [this](const QString& line) { logs << line; }, resolver,
                                      options);
        // Cleared before listening starts, so the list holds only what the new updater reports.
        states.clear();
        subscription = updater->stateStream().listen([this](const CoreUpdateState& s) { states.push_back(s); });
    }

    QString coresDir() const { return scratch.filePath(QStringLiteral("cores")); }
    QString stageBase() const { return scratch.filePath(QStringLiteral("stage")); }

    /// A release of the stable channel served from the loopback host.
    CoreRelease serve(const QString& tag, const QByteArray& zip, std::optional<QString> digest = std::nullopt,
                      std::optional<QByteArray> checksums = std::nullopt) {
        const QByteArray path = "/dl/" + tag.toUtf8() + ".zip";
        server.answer(path, {200, zip, {}});
        CoreRelease release;
        release.tag = tag;
        release.channel = CoreChannel::stable;
        release.assetName = QStringLiteral("mihomo-windows-amd64-") + tag + QStringLiteral(".zip");
        release.downloadUrl = server.url(path);
        // Without a given digest the true one of the archive is filled in. Leaving the argument
        // out therefore does not make a release without a digest; a test that needs one resets the
        // field afterwards.
        release.digest = digest ? digest : std::optional(QStringLiteral("sha256:") + sha256Hex(zip));
        if (checksums) {
            const QByteArray sums = "/dl/" + tag.toUtf8() + "/checksums.txt";
            server.answer(sums, {200, *checksums, {}});
            release.checksumsUrl = server.url(sums);
        }
        return release;
    }

    /// The release as the catalogue's latest of its channel.
    void publishLatest(const CoreRelease& release, const QByteArray& target = kLatest) {
        // The digest goes into the catalogue entry as it stands, so the release the updater reads
        // back can be compared with the one passed in.
        Json assets = Json::array({releaseAsset(release.assetName, release.downloadUrl, release.digest)});
        if (release.checksumsUrl) {
            assets.push_back(releaseAsset(QStringLiteral("checksums.txt"), *release.checksumsUrl));
        }
        server.answerJson(target, releaseObject(release.tag, assets));
    }

    /// A version put straight into the store from a file.
    void installLocal(const QString& version, CoreSource source, const QString& file = {},
                      CoreChannel channel = CoreChannel::stable) {
        // This only imports: no download, no verification and no health check, and the version is
        // not made active. That is how tests get a broken or text-only version into the store.
        await(store->importBinary(version, file.isEmpty() ? toolPath(QStringLiteral("mihomo")) : file, channel, std::nullopt,
                            source));
    }

    QString textFile() {
        const QString path = scratch.filePath(QStringLiteral("text-core"));
        QFile file(path);
        // Written on the first call only; later calls return the same path. It suits tests whose
        // versions are never started.
        if (!file.exists() && file.open(QIODevice::WriteOnly)) {
            file.write("not a program\n");
        }
        return path;
    }

    std::vector<CoreUpdatePhase> phases() {
        // State changes may still be queued in the event loop, so it runs for 20 ms before the
        // list is copied. Tests that look into states directly call this first.
        spinFor(std::chrono::milliseconds(20));
        std::vector<CoreUpdatePhase> out;
        for (const auto& s : states) {
            out.push_back(s.phase);
        }
        return out;
    }

    bool logged(const QString& line) const { return logs.contains(line); }

    // Members are destroyed in reverse order: the subscription goes before the list its callback
    // fills, and the temporary folder goes last, after the store and the updater that work in it.
    QTemporaryDir scratch;
    LoopbackHttpServer server;
    std::shared_ptr<ExternalCoreOwner> owner;
    std::shared_ptr<CoreBinaryStore> store;
    std::shared_ptr<CoreUpdater> updater;
    std::vector<CoreUpdateState> states;
    QStringList logs;
    Subscription subscription;
};

using P = CoreUpdatePhase;

TEST_F(CoreUpdaterTest, AFullInstallPassesEveryPhaseToDone) {
    const CoreRelease release = serve("v1.20.0", coreZip(), std::nullopt, QByteArray("unused"));
    publishLatest(release);

    await(updater->checkAndUpdate(CoreChannel::stable));

    EXPECT_EQ(phases(), (std::vector<P>{P::checking, P::available, P::downloading, P::verifying, P::staging,
                                        P::healthChecking, P::activating, P::done}));
    // Index 2 is the downloading phase, the only one here with a progress value, and it starts at
    // 0.0.
    EXPECT_EQ(states[2].progress, 0.0);
    // Starts at 1 because the checking phase comes before any release is known. From then on each
    // state must carry the release and no error.
    for (std::size_t i = 1; i < states.size(); ++i) {
        EXPECT_EQ(states[i].release, release) << i;
        EXPECT_EQ(states[i].errorCode, std::nullopt) << i;
        if (i != 2) {
            EXPECT_EQ(states[i].progress, std::nullopt) << i;
        }
    }
    EXPECT_EQ(updater->state().phase, P::done);
    EXPECT_EQ(store->state().active, QStringLiteral("v1.20.0"));
    const auto meta = store->metaFor("v1.20.0");
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->source, CoreSource::autoUpdate);
    EXPECT_EQ(meta->digest, release.digest);
    // Passing the health check is not enough to count as good; that takes a reported engine start.
    EXPECT_FALSE(meta->verifiedGood);
    // The core inside the folder was taken, not the first entry, and under the store's own name.
    EXPECT_EQ(readBytes(store->managedBinaryPath("v1.20.0")), standinBytes());
    EXPECT_TRUE(logged("[updater] activated v1.20.0 (auto)"));
    // A digest settles it: the checksum list is never fetched.
    EXPECT_EQ(server.count("/dl/v1.20.0/checksums.txt"), 0);
    EXPECT_TRUE(QDir(stageBase()).isEmpty());

    // Once active, the same release is up to date.
    states.clear();
    await(updater->checkAndUpdate(CoreChannel::stable));
    EXPECT_EQ(phases(), (std::vector<P>{P::checking, P::upToDate}));
    // Still one download after two runs: the second stopped once the catalogue's release proved to
    // be the active one.
    EXPECT_EQ(server.count("/dl/v1.20.0.zip"), 1);
}

TEST_F(CoreUpdaterTest, VerificationTakesTheDigestElseTheChecksumList) {
    // A text-file archive: bytes that verify go on to fail the health check, the others stop at
    // verifying, so the failure code tells which way verification went.
    installLocal("v1.19.31", CoreSource::bundled);
    store->activate("v1.19.31");
    const QByteArray zip = textZip();
    const QString hex = sha256Hex(zip);
    struct Case {
        const char* tag;
        std::optional<QString> digest;
        std::optional<QByteArray> checksums;
        bool matches;
    };
    // The first line names another architecture with a wrong hash. The second is the right one,
    // written awkwardly: leading blanks, upper-case hash, mixed-case name, trailing blanks and
    // CRLF. Finding it means that case and surrounding blanks are ignored.
    const auto listing = [&](const QString& tag) {
        return QByteArray("0000  mihomo-windows-arm64-" + tag.toUtf8() + ".zip\n  " + hex.toUpper().toUtf8() +
                          "  Mihomo-Windows-AMD64-" + tag.toUtf8() + ".zip  \r\n");
    };
    // A sha256 digest decides alone, in either letter case: v1.20.3 has a wrong one and fails in
    // spite of a good list. With no digest, or one of another kind such as md5, the list decides.
    // A list that names only another archive, or no list at all, counts as a mismatch.
    const std::vector<Case> cases = {
        {"v1.20.1", QStringLiteral("sha256:") + hex, std::nullopt, true},
        {"v1.20.2", QStringLiteral("SHA256:") + hex.toUpper(), std::nullopt, true},
        {"v1.20.3", QStringLiteral("sha256:") + QString(64, QLatin1Char('0')), listing("v1.20.3"), false},
        {"v1.20.4", QString(), listing("v1.20.4"), true},
        {"v1.20.5", QStringLiteral("md5:0123"), listing("v1.20.5"), true},
        {"v1.20.6", QString(), QByteArray(hex.toUtf8() + "  mihomo-windows-amd64-other.zip\n"), false},
        {"v1.20.7", QString(), std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        const QString tag = QString::fromLatin1(c.tag);
        CoreRelease release = serve(tag, zip, c.digest, c.checksums);
        // serve has filled in whatever digest the case holds, so the empty one is taken out here
        // to get a release with none.
        if (c.digest && c.digest->isEmpty()) {
            release.digest.reset();
        }
        logs.clear();
        EXPECT_FALSE(await(updater->installRelease(release, CoreSource::autoUpdate)));
        EXPECT_EQ(updater->state().errorCode, c.matches ? "healthCheckFailed" : "digestMismatch");
        EXPECT_EQ(store->state().active, QStringLiteral("v1.19.31"));
        if (c.matches) {
            // The text file was installed as the core, failed its check and is quarantined.
            ASSERT_TRUE(store->metaFor(tag));
            EXPECT_TRUE(store->metaFor(tag)->quarantined);
            EXPECT_EQ(logs, QStringList{"[updater] health-check FAIL " + tag + " → quarantine, active unchanged"});
        } else {
            // A mismatch is found before anything is imported, so neither a record nor a folder
            // remains. A failed health check, by contrast, keeps the version on record as
            // quarantined.
            EXPECT_FALSE(store->metaFor(tag));
            EXPECT_FALSE(QFileInfo::exists(store->versionDir(tag)));
            EXPECT_EQ(logs, QStringList{"[updater] digest mismatch " + tag + " — reject, active unchanged"});
        }
    }
    // A digest of the wrong bytes is final even with a matching list beside it.
    EXPECT_EQ(server.count("/dl/v1.20.3/checksums.txt"), 0);
    // A list that cannot be fetched is a mismatch too.
    CoreRelease missingList = serve("v1.20.8", zip);
    missingList.digest.reset();
    // Nothing was set up for this target, so the list cannot be had although the release names
    // one.
    missingList.checksumsUrl = server.url("/dl/absent/checksums.txt");
    EXPECT_FALSE(await(updater->installRelease(missingList, CoreSource::autoUpdate)));
    EXPECT_EQ(updater->state().errorCode, QStringLiteral("digestMismatch"));
    EXPECT_TRUE(QDir(stageBase()).isEmpty());
}

TEST_F(CoreUpdaterTest, ABrokenCoreIsQuarantinedAndSkippedByLaterAutoUpdates) {
    installLocal("v1.19.31", CoreSource::bundled);
    store->activate("v1.19.31");
    // The archive holds a healthy core, and only a copy started from this version's folder exits
    // with code 4. The failure below therefore shows that the health check runs the core from its
    // place in the store.
    CoreProfiles profiles(coresDir() + "/v1.20.0", {{"exitAtOnce", 4}});
    publishLatest(serve("v1.20.0", coreZip()));

    await(updater->checkAndUpdate(CoreChannel::stable));
    EXPECT_EQ(phases(), (std::vector<P>{P::checking, P::available, P::downloading, P::verifying, P::staging,
                                        P::healthChecking, P::failed}));
    EXPECT_EQ(updater->state().errorCode, QStringLiteral("healthCheckFailed"));
    EXPECT_EQ(store->state().active, QStringLiteral("v1.19.31"));
    ASSERT_TRUE(store->metaFor("v1.20.0"));
    EXPECT_TRUE(store->metaFor("v1.20.0")->quarantined);
    EXPECT_TRUE(logged("[updater] health-check FAIL v1.20.0 → quarantine, active unchanged"));
    EXPECT_TRUE(QDir(scratch.filePath("health")).isEmpty());

    logs.clear();
    // The release is still offered, so the phase stays at available, but the quarantine stops the
    // update before the download: the archive's request count remains 1.
    await(updater->checkAndUpdate(CoreChannel::stable));
    EXPECT_EQ(logs, QStringList{"[updater] v1.20.0 quarantined — skip auto-update"});
    EXPECT_EQ(updater->state().phase, P::available);
    EXPECT_EQ(server.count("/dl/v1.20.0.zip"), 1);
}

TEST_F(CoreUpdaterTest, ThePinHoldsBackReleasesThatAreNotNewer) {
    installLocal("v1.19.2", CoreSource::bundled);
    // The active version is older than the pinned one on purpose. v1.19.31 is newer than v1.19.2,
    // so only the pin can hold it back, and equal to the pin does not count as newer.
    store->activate("v1.19.2");
    installLocal("v1.19.31", CoreSource::manual);
    store->pin("v1.19.31");

    publishLatest(serve("v1.19.31", coreZip()));
    await(updater->checkAndUpdate(CoreChannel::stable));
    EXPECT_EQ(logs, QStringList{"[updater] pin=v1.19.31: v1.19.31 not newer — skip"});
    EXPECT_EQ(server.count("/dl/v1.19.31.zip"), 0);
    EXPECT_EQ(store->state().active, QStringLiteral("v1.19.2"));

    publishLatest(serve("v1.20.0", coreZip()));
    await(updater->checkAndUpdate(CoreChannel::stable));
    EXPECT_EQ(updater->state().phase, P::done);
    EXPECT_EQ(store->state().active, QStringLiteral("v1.20.0"));
    // An automatic update past the pin leaves the pin where it was.
    EXPECT_EQ(store->state().pinnedVersion, QStringLiteral("v1.19.31"));
}

TEST_F(CoreUpdaterTest, CheckChoosesTheCandidateByChannel) {
    const QString text = textFile();
    const auto check = [&](CoreChannel channel) { return await(updater->check(channel)); };

    // No active version: the latest stable release is newer; one below the minimum is dropped.
    publishLatest(serve("v1.19.1", textZip()));
    // A release below the minimum is treated as if there were none, so the check ends as up to
    // date and not as failed.
    EXPECT_EQ(check(CoreChannel::stable), std::nullopt);
    EXPECT_EQ(updater->state().phase, P::upToDate);
    EXPECT_TRUE(logged("[updater] candidate v1.19.1 below min v1.19.2 — skip"));

    installLocal("v1.19.31", CoreSource::bundled, text);
    store->activate("v1.19.31");
    const CoreRelease stable = serve("v1.20.0", textZip());
    publishLatest(stable);

    // Alpha without an archive for amd64: the newer stable release is offered instead.
    server.answerJson(kAlpha, releaseObject("Prerelease-Alpha", Json::array({releaseAsset(
                                                                  "mihomo-windows-arm64-alpha-abc123.zip", "u")})));
    EXPECT_EQ(check(CoreChannel::alpha), stable);
    EXPECT_EQ(updater->state(), CoreUpdateState::of(P::available, stable));

    // An alpha tag never parses, so it is newer than any active version.
    CoreRelease alpha = serve("alpha-abc123", textZip());
    // serve builds stable releases, so the channel and the asset name are corrected by hand;
    // otherwise the comparison with what the catalogue yields would fail.
    alpha.channel = CoreChannel::alpha;
    alpha.assetName = "mihomo-windows-amd64-alpha-abc123.zip";
    publishLatest(alpha, kAlpha);
    EXPECT_EQ(check(CoreChannel::alpha), alpha);

    // 404 for the alpha release fails the check; the stable release is not asked for.
    server.answer(kAlpha, {404, "{}", {}});
    // Counted beforehand, because the earlier checks have already asked for the stable release.
    const int stableAsks = server.count(kLatest);
    logs.clear();
    EXPECT_EQ(check(CoreChannel::alpha), std::nullopt);
    EXPECT_EQ(updater->state(), CoreUpdateState::failure("notFound"));
    EXPECT_EQ(logs, QStringList{"[updater] check failed: notFound"});
    EXPECT_EQ(server.count(kLatest), stableAsks);

    // The header saying that no requests remain is what the server adds to this 403, and the check
    // reports a rate limit.
    server.answer(kLatest, {403, "{}", {{"x-ratelimit-remaining", "0"}}});
    EXPECT_EQ(check(CoreChannel::stable), std::nullopt);
    EXPECT_EQ(updater->state(), CoreUpdateState::failure("rateLimited"));
}

TEST_F(CoreUpdaterTest, CapsTurnOversizedDownloadsIntoFailedDownloads) {
    CoreUpdater::Options options;
    // Three separate limits, lowered so that small bodies exceed them: 64 KiB for the archive, and
    // 1024 bytes each for the unpacked core and for the checksum list.
    options.maxArchiveBytes = 64 * 1024;
    options.maxExecutableBytes = 1024;
    options.maxChecksumsBytes = 1024;
    makeUpdater(options);
    struct Case {
        const char* tag;
        QByteArray zip;
        bool viaChecksums;
        QString code;
    };
    const QByteArray big(128 * 1024, 'x');
    const QByteArray twoKiB(2048, 'y');
    // 128 KiB of text is over the archive's limit as well as the core's. 2048 bytes stay far below
    // 64 KiB as an archive, so there only the limit of 1024 on the unpacked file can refuse them.
    // Both end with the same code as a failed download.
    const std::vector<Case> cases = {
        {"v1.20.1", textZip(big), false, "network"},
        {"v1.20.2", textZip(twoKiB), false, "network"},
        {"v1.20.3", textZip(), true, "digestMismatch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        const QString tag = QString::fromLatin1(c.tag);
        CoreRelease release;
        if (c.viaChecksums) {
            // The right line comes after more than the cap of padding.
            QByteArray sums(2048, '#');
            // The padding alone is 2048 bytes against a limit of 1024, so the matching line is out
            // of reach and the release cannot be verified.
            sums += "\n" + sha256Hex(c.zip).toUtf8() + "  mihomo-windows-amd64-" + tag.toUtf8() + ".zip\n";
            release = serve(tag, c.zip, QString(), sums);
            release.digest.reset();
        } else {
            release = serve(tag, c.zip);
        }
        logs.clear();
        EXPECT_FALSE(await(updater->installRelease(release, CoreSource::autoUpdate)));
        EXPECT_EQ(updater->state(), CoreUpdateState::failure(c.code, release));
        // The limits apply before the import, so the store has no record of the version.
        EXPECT_FALSE(store->metaFor(tag));
    }
    EXPECT_TRUE(QDir(stageBase()).isEmpty());

    // A download answered with another status fails the same way.
    CoreRelease gone = serve("v1.20.4", textZip());
    gone.downloadUrl = server.url("/dl/gone.zip");
    EXPECT_FALSE(await(updater->installRelease(gone, CoreSource::autoUpdate)));
    EXPECT_EQ(updater->state().errorCode, QStringLiteral("network"));
}

// A host that stops answering, or never finishes, fails the step at its bound; the state never
// stays at downloading, verifying or checking.
TEST_F(CoreUpdaterTest, StalledOrEndlessHostsFailAtTheirBound) {
    using namespace std::chrono_literals;
    CoreUpdater::Options options;
    // Two kinds of bound: 300 ms without any data, and 1500 ms for the whole transfer. The second
    // is needed for a host that keeps sending a little at a time.
    options.stallTimeout = 300ms;
    options.archiveTimeout = 1500ms;
    options.checksumsTimeout = 1500ms;
    GithubReleaseSource::Options sourceOptions;
    sourceOptions.stallTimeout = 300ms;
    sourceOptions.overallTimeout = 1500ms;
    makeUpdater(options, sourceOptions);

    struct Case {
        const char* name;
        HttpAnswer archive;
        std::optional<HttpAnswer> checksums;
        CoreUpdatePhase expectedPhase;
        const char* code;
    };
    HttpAnswer whole{200, textZip(), {}};
    HttpAnswer stalled = whole;
    stalled.stall = true;
    HttpAnswer endless{200, QByteArray(100000, 'x'), {}};
    // Data every 50 ms never leaves a silence of 300 ms, so only the overall bound of 1500 ms can
    // end this download.
    endless.trickleEveryMs = 50;
    HttpAnswer stalledSums{200, "0000  mihomo-windows-amd64-v1.20.0.zip\n", {}};
    stalledSums.stall = true;
    const std::vector<Case> cases = {
        {"the archive stalls", stalled, std::nullopt, P::failed, "network"},
        {"the archive trickles on and on", endless, std::nullopt, P::failed, "network"},
        {"the checksum list stalls", whole, stalledSums, P::failed, "digestMismatch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.answer("/dl/slow.zip", c.archive);
        CoreRelease release;
        release.tag = QStringLiteral("v1.20.0");
        release.channel = CoreChannel::stable;
        release.assetName = QStringLiteral("mihomo-windows-amd64-v1.20.0.zip");
        release.downloadUrl = server.url("/dl/slow.zip");
        // A case with a checksum list leaves the digest unset, as a digest would settle the matter
        // without the list being fetched.
        if (c.checksums) {
            server.answer("/dl/slow-sums.txt", *c.checksums);
            release.checksumsUrl = server.url("/dl/slow-sums.txt");
        } else {
            release.digest = QStringLiteral("sha256:") + sha256Hex(c.archive.body);
        }
        // Waiting up to 10 s leaves ample room above the bounds of 1500 ms, so a transfer that is
        // not cut off shows as a failed wait and does not block the run.
        EXPECT_FALSE(await(updater->installRelease(release, CoreSource::autoUpdate), 10s));
        EXPECT_EQ(updater->state().phase, c.expectedPhase);
        EXPECT_EQ(updater->state().errorCode, QString::fromLatin1(c.code));
        EXPECT_FALSE(store->metaFor(release.tag));
    }

    // A catalogue that stalls fails the check.
    HttpAnswer stalledCatalogue{200, QByteArray::fromStdString(releaseObject("v1.20.0", Json::array()).dump()), {}};
    // The body is a complete catalogue answer, so the stall is the only cause of the failure.
    stalledCatalogue.stall = true;
    server.answer(kLatest, stalledCatalogue);
    EXPECT_EQ(await(updater->check(CoreChannel::stable), 10s), std::nullopt);
    EXPECT_EQ(updater->state(), CoreUpdateState::failure("network"));
    EXPECT_TRUE(logged("[updater] check failed: network"));
}

TEST_F(CoreUpdaterTest, AnArchiveWithoutFilesAndATagTheStoreRefusesFailBeforeAnyPath) {
    // The archive downloads and matches its digest, but it has no file that could be the core,
    // which is reported as a parse error.
    CoreRelease empty = serve("v1.20.0", makeZip({{"only-a-folder/", {}}}));
    EXPECT_FALSE(await(updater->installRelease(empty, CoreSource::autoUpdate)));
    EXPECT_EQ(updater->state(), CoreUpdateState::failure("parse", empty));

    CoreRelease escaping = serve("v1.20.1", textZip());
    escaping.tag = QStringLiteral("../../outside");
    // The archive can be downloaded, so an unchanged number of requests shows that the tag was
    // refused before the download began.
    const auto asked = server.requests().size();
    EXPECT_FALSE(await(updater->installRelease(escaping, CoreSource::manual)));
    EXPECT_EQ(updater->state(), CoreUpdateState::failure("parse", escaping));
    EXPECT_EQ(server.requests().size(), asked);
    EXPECT_FALSE(QFileInfo::exists(coresDir() + "/../../outside"));
    EXPECT_FALSE(store->metaFor(escaping.tag));
    // The refusal is in the log, the tag as one line can carry it.
    escaping.tag = QStringLiteral("v1\n[updater] activated v9");
    // The line break inside the tag is logged as a question mark, so the refusal stays a single
    // entry. Both refusals are expected since the log was not cleared between them.
    EXPECT_FALSE(await(updater->installRelease(escaping, CoreSource::manual)));
    EXPECT_EQ(logs.filter("install refused"),
              (QStringList{"[updater] install refused: the tag \"../../outside\" is not a version name the store accepts",
                           "[updater] install refused: the tag \"v1?[updater] activated v9\" is not a version name the "
                           "store accepts"}));
}

TEST_F(CoreUpdaterTest, TwoFailedStartsOfABrokenAutoVersionRollBack) {
    installLocal("v1.19.31", CoreSource::bundled);
    store->activate("v1.19.31");
    store->markVerifiedGood("v1.19.31");
    // Imported directly, because a normal install would run the health check and never make a
    // broken version active.
    installLocal("v1.20.0", CoreSource::autoUpdate);
    store->activate("v1.20.0");
    CoreProfiles profiles(coresDir() + "/v1.20.0", {{"exitAtOnce", 4}});

    // The report alone does not blame the core: a health check runs first, and this version exits
    // at once. The count is then 1, below the threshold of 2, so the version stays active.
    await(updater->onEngineStartFailed());
    EXPECT_EQ(logs, QStringList{"[updater] v1.20.0 binaryStartFailure x1 (threshold 2)"});
    EXPECT_EQ(store->state().active, QStringLiteral("v1.20.0"));
    EXPECT_EQ(store->metaFor("v1.20.0")->startFailures, 1);

    await(updater->onEngineStartFailed());
    EXPECT_EQ(logs.last(), "[updater] AUTO-ROLLBACK: v1.20.0 broken (x2) → v1.19.31");
    EXPECT_EQ(store->state().active, QStringLiteral("v1.19.31"));
    // The two versions trade places: the one that was left becomes the previous one, and its
    // quarantine keeps automatic updates from bringing it back.
    EXPECT_EQ(store->state().previous, QStringLiteral("v1.20.0"));
    EXPECT_TRUE(store->metaFor("v1.20.0")->quarantined);
    EXPECT_EQ(updater->state(), CoreUpdateState::of(P::rolledBack));
}

TEST_F(CoreUpdaterTest, StartFailuresThatDoNotRollBack) {
    struct Case {
        const char* name;
        CoreSource source;
        QString previous;
        bool broken;
        QStringList logs;
    };
    // The first two cases reach a count of 2 without a rollback: one version was installed by
    // hand, and the other has a previous version below the minimum. In the third the core passes
    // its health check, so the failure is put down to the configuration and nothing is counted.
    const std::vector<Case> cases = {
        {"manual version", CoreSource::manual, "v1.19.31", true,
         {"[updater] v1.20.0 binaryStartFailure x1 (threshold 2)",
          "[updater] v1.20.0 binaryStartFailure x2 (threshold 2)"}},
        {"previous below the minimum", CoreSource::autoUpdate, "v1.19.1", true,
         {"[updater] previous v1.19.1 below min v1.19.2 — no auto-rollback",
          "[updater] v1.20.0 binaryStartFailure x1 (threshold 2)",
          "[updater] previous v1.19.1 below min v1.19.2 — no auto-rollback",
          "[updater] v1.20.0 binaryStartFailure x2 (threshold 2)"}},
        {"a healthy core: the configuration failed", CoreSource::autoUpdate, "v1.19.31", false,
         {"[updater] start failed but v1.20.0 alive → configFailure, no rollback",
          "[updater] start failed but v1.20.0 alive → configFailure, no rollback"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, so the folder is emptied and the store opened anew;
        // otherwise versions and failure counts would carry over from the case before.
        QDir(coresDir()).removeRecursively();
        makeUpdater();
        installLocal(c.previous, CoreSource::bundled);
        store->activate(c.previous);
        installLocal("v1.20.0", c.source);
        store->activate("v1.20.0");
        CoreProfiles profiles(coresDir() + "/v1.20.0", c.broken ? Json{{"exitAtOnce", 4}} : Json::object());
        logs.clear();
        await(updater->onEngineStartFailed());
        await(updater->onEngineStartFailed());
        EXPECT_EQ(logs, c.logs);
        EXPECT_EQ(store->state().active, QStringLiteral("v1.20.0"));
        EXPECT_FALSE(store->metaFor("v1.20.0")->quarantined);
    }

    // A good start verifies the version; failures are no longer counted against it.
    await(updater->onEngineStarted());
    EXPECT_TRUE(store->metaFor("v1.20.0")->verifiedGood);
    EXPECT_EQ(store->metaFor("v1.20.0")->startFailures, 0);
}

// The active version changed while the health check ran: the report was about the old one, so
// nothing is counted, and the log says why.
TEST_F(CoreUpdaterTest, AStartFailureOfAVersionSwitchedAwayDuringTheCheckIsLoggedNotCounted) {
    using namespace std::chrono_literals;
    installLocal("v1.19.31", CoreSource::bundled);
    store->activate("v1.19.31");
    installLocal("v1.20.0", CoreSource::autoUpdate);
    store->activate("v1.20.0");
    // Never answers its controller and ends after a while: the check fails, but only then.
    CoreProfiles profiles(coresDir() + "/v1.20.0", {{"neverBind", true}, {"exitAfterMs", 600}});

    // The task is kept and not awaited yet, so that the test can act while the health check is
    // running.
    auto reporting = updater->onEngineStartFailed();
    // 200 ms lets the check get under way, and the core lives for 600 ms, so the switch below
    // falls inside the check.
    spinFor(200ms);
    store->activate("v1.19.31");
    await(std::move(reporting), 10s);

    EXPECT_EQ(logs, QStringList{"[updater] start failed on v1.20.0, but v1.19.31 became active during the health "
                                "check — not counted"});
    EXPECT_EQ(store->metaFor("v1.20.0")->startFailures, 0);
    EXPECT_EQ(store->state().active, QStringLiteral("v1.19.31"));
}

TEST_F(CoreUpdaterTest, StartReportsWithoutAnActiveVersionChangeNothing) {
    await(updater->onEngineStarted());
    await(updater->onEngineStartFailed());
    // With no active version there is nothing to check or to count, so the reports leave no log
    // line, no state change and no record.
    EXPECT_TRUE(logs.isEmpty());
    EXPECT_EQ(updater->state(), CoreUpdateState{});
    EXPECT_TRUE(store->state().versions.empty());
}

TEST_F(CoreUpdaterTest, RollbackOptionsMergeLocalCopiesWithTheCatalogue) {
    const QString text = textFile();
    installLocal("v1.19.31", CoreSource::bundled, text);
    installLocal("v1.19.1", CoreSource::bundled, text);
    installLocal("v1.20.0", CoreSource::autoUpdate, text);
    store->activate("v1.19.31");
    const auto release = [&](const QString& tag) {
        return releaseObject(tag, Json::array({releaseAsset("mihomo-windows-amd64-" + tag + ".zip",
                                                            server.url("/dl/" + tag.toUtf8() + ".zip"))}));
    };
    // Three local and three published versions make three options: v1.19.31 is in both and is
    // merged, while the local v1.19.1 and the published v1.18.0 are below the minimum of v1.19.2.
    // The result runs from newest to oldest.
    server.answerJson(kRecent, Json::array({release("v1.21.0"), release("v1.19.31"), release("v1.18.0")}));

    const auto options = await(updater->rollbackOptions(CoreChannel::stable));
    ASSERT_EQ(options.size(), 3);
    EXPECT_EQ(options[0].version, "v1.21.0");
    EXPECT_FALSE(options[0].installed);
    EXPECT_TRUE(options[0].release);
    EXPECT_EQ(options[1].version, "v1.20.0");
    EXPECT_TRUE(options[1].installed);
    // This version is not in the catalogue's answer, so it can only be taken from the local copy.
    EXPECT_FALSE(options[1].release);
    EXPECT_EQ(options[2].version, "v1.19.31");
    EXPECT_TRUE(options[2].installed);
    EXPECT_TRUE(options[2].active);
    ASSERT_TRUE(options[2].release);
    EXPECT_EQ(options[2].release->tag, "v1.19.31");

    server.answer(kRecent, {429, "{}", {}});
    const auto local = await(updater->rollbackOptions(CoreChannel::stable));
    // v1.20.0 and v1.19.31 remain; the minimum applies to local copies even when the catalogue
    // fails.
    EXPECT_EQ(local.size(), 2);
    EXPECT_TRUE(logged("[updater] rollbackOptions: catalog unavailable (rateLimited) — local only"));

    // With a core owner only the catalogue counts, and the owner names the active version.
    auto fake = std::make_shared<FakeOwner>();
    fake->version = "v1.21.0";
    owner = fake;
    server.answerJson(kRecent, Json::array({release("v1.21.0"), release("v1.19.31")}));
    const auto owned = await(updater->rollbackOptions(CoreChannel::stable));
    ASSERT_EQ(owned.size(), 2);
    EXPECT_TRUE(owned[0].active);
    // The local store does hold v1.19.31, but with an owner in charge its copies do not count as
    // installed.
    EXPECT_FALSE(owned[1].installed);
}

TEST_F(CoreUpdaterTest, RollbackToWithoutAnOwner) {
    const QString text = textFile();
    installLocal("v1.19.31", CoreSource::bundled, text);
    installLocal("v1.20.0", CoreSource::autoUpdate, text);
    store->activate("v1.20.0");

    // The local copy is a text file that could not pass a health check, and yet this succeeds:
    // going back to an installed version activates and pins it without a check.
    EXPECT_TRUE(await(updater->rollbackTo({"v1.19.31", CoreChannel::stable, true, false, std::nullopt})));
    EXPECT_EQ(store->state().active, QStringLiteral("v1.19.31"));
    EXPECT_EQ(store->state().pinnedVersion, QStringLiteral("v1.19.31"));
    EXPECT_EQ(updater->state(), CoreUpdateState::of(P::done));
    EXPECT_EQ(logs.last(), "[updater] manual rollback to local v1.19.31 (pin)");

    // The minimum is checked although the option claims to be installed, so marking it so does not
    // get around the refusal.
    EXPECT_FALSE(await(updater->rollbackTo({"v1.19.1", CoreChannel::stable, true, false, std::nullopt})));
    EXPECT_EQ(updater->state(), CoreUpdateState::failure("belowMinVersion"));
    EXPECT_EQ(logs.last(), "[updater] rollback to v1.19.1 refused: below min v1.19.2");

    EXPECT_FALSE(await(updater->rollbackTo({"v1.19.30", CoreChannel::stable, false, false, std::nullopt})));
    EXPECT_EQ(logs.last(), "[updater] rollback to v1.19.30 impossible: no local copy or release");

    // This version has to be downloaded, and that way includes the health check, so the archive
    // needs a core that runs. It ends up pinned and recorded as installed by hand.
    const CoreRelease release = serve("v1.21.0", coreZip());
    EXPECT_TRUE(await(updater->rollbackTo({"v1.21.0", CoreChannel::stable, false, false, release})));
    EXPECT_EQ(store->state().active, QStringLiteral("v1.21.0"));
    EXPECT_EQ(store->state().pinnedVersion, QStringLiteral("v1.21.0"));
    EXPECT_EQ(store->metaFor("v1.21.0")->source, CoreSource::manual);
    EXPECT_EQ(logs.last(), "[updater] activated v1.21.0 (manual)");
}

TEST_F(CoreUpdaterTest, RollbackToThroughAnOwnerSucceedsWithoutAPin) {
    auto fake = std::make_shared<FakeOwner>();
    fake->version = "v1.20.0";
    owner = fake;
    // The archive is on offer from the loopback server only to show at the end that nobody asked
    // for it.
    const CoreRelease release = serve("v1.19.31", coreZip());

    EXPECT_TRUE(await(updater->rollbackTo({"v1.19.31", CoreChannel::stable, false, false, release})));
    EXPECT_EQ(fake->calls, QStringList{"install v1.19.31"});
    // The owner does the installing, so the local steps of verifying, staging, checking and
    // activating do not occur.
    EXPECT_EQ(phases(), (std::vector<P>{P::downloading, P::done}));
    EXPECT_EQ(updater->state(), CoreUpdateState::of(P::done, release));
    EXPECT_EQ(logs, QStringList({"[updater] v1.19.31 installed by the core owner",
                                 "[updater] v1.19.31 is held by the core owner, not the local store — not pinned"}));
    EXPECT_EQ(store->state().pinnedVersion, std::nullopt);
    EXPECT_EQ(server.count("/dl/v1.19.31.zip"), 0);
}

TEST_F(CoreUpdaterTest, OwnerInstallOutcomes) {
    auto fake = std::make_shared<FakeOwner>();
    fake->version = "v1.19.31";
    owner = fake;
    const CoreRelease release = serve("v1.20.0", coreZip());

    fake->installRefusal = "coreRunning";
    // The last argument decides what a running core means: with it set the release stays available
    // until the session ends, and without it the same refusal is a failure.
    EXPECT_FALSE(await(updater->installRelease(release, CoreSource::autoUpdate, true)));
    EXPECT_EQ(updater->state(), CoreUpdateState::of(P::available, release));
    EXPECT_EQ(logs.last(), "[updater] v1.20.0 waits for the session to end");
    EXPECT_FALSE(await(updater->installRelease(release, CoreSource::autoUpdate)));
    EXPECT_EQ(updater->state(), CoreUpdateState::failure("coreRunning", release));
    EXPECT_EQ(logs.last(), "[updater] core owner refused v1.20.0: coreRunning");

    fake->installRefusal.reset();
    // The owner accepts the install but still reports v1.19.31. The call succeeds, and the state
    // asks for a restart where it would otherwise be done.
    fake->adoptOnInstall = false;
    EXPECT_TRUE(await(updater->installRelease(release, CoreSource::autoUpdate)));
    EXPECT_EQ(updater->state(), CoreUpdateState::of(P::awaitingRestart, release));
    EXPECT_EQ(logs.last(), "[updater] v1.20.0 installed by the core owner; it starts with the next start of the core "
                           "(running v1.19.31)");

    // Without a version from the owner there is nothing to compare a release with, so the check
    // fails before it can claim an update or the lack of one.
    fake->version.reset();
    EXPECT_EQ(await(updater->check(CoreChannel::stable)), std::nullopt);
    EXPECT_EQ(updater->state(), CoreUpdateState::failure("coreVersionUnknown"));
    EXPECT_EQ(logs.last(), "[updater] core owner cannot name its version — no claim");
}

TEST_F(CoreUpdaterTest, TwoFailedStartsAfterAnOwnerAutoInstallAskTheOwnerToRollBack) {
    // The owner's core: a link to the stand-in that exits at once.
    const QString broken = scratch.filePath(QStringLiteral("owned/mihomo"));
    QDir().mkpath(QFileInfo(broken).path());
    ASSERT_TRUE(QFile::link(toolPath(QStringLiteral("mihomo")), broken));
    QFile profile(broken + QStringLiteral(".profile.json"));
    ASSERT_TRUE(profile.open(QIODevice::WriteOnly));
    profile.write(R"({"exitAtOnce": 4})");
    profile.close();

    auto fake = std::make_shared<FakeOwner>();
    fake->version = "v1.19.31";
    owner = fake;
    // The rollback further down depends on this step: the updater remembers that the owner's
    // current core came from an automatic install.
    EXPECT_TRUE(await(updater->installRelease(serve("v1.20.0", coreZip()), CoreSource::autoUpdate)));

    // Without a path to check the failure is the configuration's.
    logs.clear();
    await(updater->onEngineStartFailed());
    EXPECT_EQ(logs, QStringList{"[updater] start failed on an externally owned core — configFailure, no rollback"});

    fake->path = broken;
    logs.clear();
    // The count begins at 1 here, so the earlier report without a path was not counted. The second
    // failure reaches the threshold and calls the owner's rollback.
    await(updater->onEngineStartFailed());
    await(updater->onEngineStartFailed());
    EXPECT_EQ(logs, QStringList({"[updater] owner binaryStartFailure x1 (threshold 2)",
                                 "[updater] AUTO-ROLLBACK: owner restored the previous core (x2)"}));
    EXPECT_EQ(fake->calls, QStringList({"install v1.20.0", "rollback"}));
    EXPECT_EQ(updater->state(), CoreUpdateState::of(P::rolledBack));

    // After the rollback the remembered source is the bundled one: no second rollback.
    logs.clear();
    // The count has started again at 1. It reaches 2 once more, but the owner is not asked, as the
    // core in use no longer comes from an automatic install.
    await(updater->onEngineStartFailed());
    await(updater->onEngineStartFailed());
    EXPECT_EQ(logs, QStringList({"[updater] owner binaryStartFailure x1 (threshold 2)",
                                 "[updater] owner binaryStartFailure x2 (threshold 2)"}));

    // A start seen since an install rules the rollback out, and a refused rollback is only logged.
    EXPECT_TRUE(await(updater->installRelease(serve("v1.20.1", coreZip()), CoreSource::autoUpdate)));
    await(updater->onEngineStarted());
    logs.clear();
    await(updater->onEngineStartFailed());
    await(updater->onEngineStartFailed());
    EXPECT_EQ(logs.last(), "[updater] owner binaryStartFailure x2 (threshold 2)");
    // A new automatic install makes a rollback possible again, in spite of the good start seen
    // with the version before.
    EXPECT_TRUE(await(updater->installRelease(serve("v1.20.2", coreZip()), CoreSource::autoUpdate)));
    fake->rollbackRefusal = "service_unavailable";
    logs.clear();
    await(updater->onEngineStartFailed());
    await(updater->onEngineStartFailed());
    EXPECT_EQ(logs.last(), "[updater] owner rollback refused: service_unavailable");
}

TEST_F(CoreUpdaterTest, DisposeClosesTheStreamAndTheCatalogue) {
    bool ended = false;
    // The first two handlers, for values and errors, stay empty; only the end of the stream
    // matters here.
    auto listening = updater->stateStream().listen({}, {}, [&] { ended = true; });
    // TearDown disposes of the same updater again, so a second call has to be harmless.
    updater->dispose();
    EXPECT_TRUE(spinUntil([&] { return ended; }));
    // A disposed updater still answers: the check ends with a network failure, and the server sees
    // no request.
    EXPECT_EQ(await(updater->check(CoreChannel::stable)), std::nullopt);
    EXPECT_EQ(updater->state(), CoreUpdateState::failure("network"));
    EXPECT_TRUE(server.requests().empty());
}

} // namespace
