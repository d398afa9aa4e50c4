#include "update/core_binary_store.h"
#include "update/core_version.h"

#include "test_support/async.h"
#include "test_support/files.h"
#include "test_support/worker_hold.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace tarvel;

namespace {

using test::writeFile;

class CoreStoreTest : public ::testing::Test {
protected:
    QString cores() const { return m_dir.path() + QStringLiteral("/cores"); }

    // A version folder holding an executable "mihomo".
    void installFolder(const QString& version) {
        ASSERT_TRUE(QDir().mkpath(cores() + QLatin1Char('/') + version));
        writeFile(cores() + QLatin1Char('/') + version + QStringLiteral("/mihomo"), "#!/bin/sh\n");
    }

    void writeState(const char* json) { writeFile(cores() + QStringLiteral("/state.json"), json); }

    QByteArray stateFile() const {
        QFile file(cores() + QStringLiteral("/state.json"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QString sourceCore() {
        const QString path = m_dir.path() + QStringLiteral("/download/mihomo");
        writeFile(path, "#!/bin/sh\necho core\n");
        return path;
    }

    CoreBinaryStore::Options options() const {
        CoreBinaryStore::Options o;
        o.clock = m_clock;
        return o;
    }

    QTemporaryDir m_dir;
    std::shared_ptr<FakeClock> m_clock = std::make_shared<FakeClock>(Timestamp::fromSeconds(1'700'000'000));
};

} // namespace

TEST_F(CoreStoreTest, LoadsAGoodStateFileLeniently) {
    installFolder(QStringLiteral("v1.19.31"));
    installFolder(QStringLiteral("v1.19.30"));
    writeState(R"({"active":"v1.19.31","previous":"v1.19.30","pinnedVersion":"v1.19.30","versions":{
        "v1.19.31":{"channel":"alpha","digest":"sha256:ab","installedAt":12.9,"verifiedGood":true,
                    "startFailures":2,"quarantined":false,"source":"manual"},
        "v1.19.30":{"channel":"beta","installedAt":"soon","verifiedGood":"true","startFailures":1.7,
                    "quarantined":true,"source":"Bundled"},
        "v1.19.29":"not an object"}})");
    const CoreBinaryStore store(cores(), options());
    const CoreStoreState& state = store.state();
    EXPECT_EQ(state.active, QStringLiteral("v1.19.31"));
    EXPECT_EQ(state.previous, QStringLiteral("v1.19.30"));
    EXPECT_EQ(state.pinnedVersion, QStringLiteral("v1.19.30"));
    EXPECT_EQ(state.versionNames(), (QStringList{"v1.19.31", "v1.19.30"}));

    const CoreVersionMeta first{CoreChannel::alpha, QStringLiteral("sha256:ab"), 12, true, 2, false, CoreSource::manual};
    EXPECT_EQ(store.metaFor(QStringLiteral("v1.19.31")), first);
    // Unknown channel reads as stable, a source in other letter case as auto, wrong types as defaults.
    const CoreVersionMeta second{CoreChannel::stable, std::nullopt, 0, false, 1, true, CoreSource::autoUpdate};
    EXPECT_EQ(store.metaFor(QStringLiteral("v1.19.30")), second);
    EXPECT_EQ(store.installedVersions(), (QStringList{"v1.19.31", "v1.19.30"}));
    // Loading writes nothing.
    EXPECT_TRUE(stateFile().startsWith("{\"active\":\"v1.19.31\",\"previous\""));
}

TEST_F(CoreStoreTest, DropsVersionsWhoseExecutableIsMissing) {
    installFolder(QStringLiteral("v1.19.30"));
    installFolder(QStringLiteral("v1.19.28"));
    writeState(R"({"active":"v1.19.31","previous":"gone","pinnedVersion":7,"versions":{
        "v1.19.31":{},"v1.19.30":{},"v1.19.28":{}}})");
    const CoreBinaryStore store(cores(), options());
    EXPECT_EQ(store.state().active, QStringLiteral("v1.19.30"));
    EXPECT_EQ(store.state().previous, std::nullopt);
    EXPECT_EQ(store.state().pinnedVersion, std::nullopt);
    // The record stays; only the executable list tells it apart.
    EXPECT_EQ(store.state().versionNames(), (QStringList{"v1.19.31", "v1.19.30", "v1.19.28"}));
    EXPECT_EQ(store.installedVersions(), (QStringList{"v1.19.30", "v1.19.28"}));
}

TEST_F(CoreStoreTest, RebuildsFromTheFoldersWhenTheStateFileIsDamaged) {
    for (const char* damaged : {"[1,2]", "{", "", "\"text\""}) {
        SCOPED_TRACE(damaged);
        QDir(cores()).removeRecursively();
        installFolder(QStringLiteral("v1.19.31"));
        QDir().mkpath(cores() + QStringLiteral("/empty-folder"));
        writeState(damaged);
        const CoreBinaryStore store(cores(), options());
        ASSERT_EQ(store.state().versionNames(), QStringList{"v1.19.31"});
        EXPECT_EQ(store.state().active, QStringLiteral("v1.19.31"));
        EXPECT_EQ(store.state().previous, std::nullopt);
        const CoreVersionMeta rebuilt{CoreChannel::stable, std::nullopt, 1'700'000'000, true, 0, false, CoreSource::bundled};
        EXPECT_EQ(store.metaFor(QStringLiteral("v1.19.31")), rebuilt);
        // The damaged file stays until the first change.
        EXPECT_EQ(stateFile(), QByteArray(damaged));
    }
}

TEST_F(CoreStoreTest, MissingFolderGivesTheEmptyStateAndNoFile) {
    const CoreBinaryStore store(cores(), options());
    EXPECT_EQ(store.state(), CoreStoreState{});
    EXPECT_FALSE(QFileInfo::exists(cores()));
    EXPECT_EQ(store.managedBinaryPath(QStringLiteral("v1.19.31")), cores() + QStringLiteral("/v1.19.31/mihomo"));
}

TEST_F(CoreStoreTest, ImportWritesTheStateFileInItsExactForm) {
    CoreBinaryStore store(cores(), options());
    test::await(store.importBinary(QStringLiteral("v1.19.31"), sourceCore(), std::nullopt, std::nullopt, CoreSource::autoUpdate));
    m_clock->advance(std::chrono::seconds(5));
    test::await(store.importBinary(QStringLiteral("v1.20.0"), sourceCore(), CoreChannel::alpha, QStringLiteral("sha256:00ff"),
                       CoreSource::manual));
    store.activate(QStringLiteral("v1.20.0"));
    store.pin(QStringLiteral("v1.19.31"));
    EXPECT_EQ(stateFile().toStdString(),
              R"({"active":"v1.20.0","pinnedVersion":"v1.19.31","versions":{)"
              R"("v1.19.31":{"channel":"stable","installedAt":1700000000,"verifiedGood":false,"startFailures":0,"quarantined":false,"source":"auto"},)"
              R"("v1.20.0":{"channel":"alpha","digest":"sha256:00ff","installedAt":1700000005,"verifiedGood":false,"startFailures":0,"quarantined":false,"source":"manual"}}})");
    EXPECT_FALSE(QFileInfo::exists(cores() + QStringLiteral("/state.json.tmp")));

    // The copy is executable for the health check, and a second import keeps the first file.
    const QFileInfo copied(store.managedBinaryPath(QStringLiteral("v1.20.0")));
    EXPECT_TRUE(copied.isExecutable());
    EXPECT_EQ(copied.permissions() & 0x7777, QFile::Permissions(0x7755));
    QFile::remove(sourceCore());
    writeFile(m_dir.path() + QStringLiteral("/other"), "different");
    test::await(store.importBinary(QStringLiteral("v1.20.0"), m_dir.path() + QStringLiteral("/other"), std::nullopt,
                       std::nullopt, CoreSource::autoUpdate));
    QFile kept(store.managedBinaryPath(QStringLiteral("v1.20.0")));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("#!/bin/sh\necho core\n"));
    // ...but the record is replaced.
    EXPECT_EQ(store.metaFor(QStringLiteral("v1.20.0"))->channel, CoreChannel::stable);

    const CoreBinaryStore reloaded(cores(), options());
    EXPECT_EQ(reloaded.state(), store.state());
}

TEST_F(CoreStoreTest, ActivationSetsPrevious) {
    CoreBinaryStore store(cores(), options());
    for (const char* v : {"A", "B"}) {
        test::await(store.importBinary(QString::fromLatin1(v), sourceCore(), std::nullopt, std::nullopt, CoreSource::autoUpdate));
    }
    store.activate(QStringLiteral("A"));
    EXPECT_EQ(store.state().active, QStringLiteral("A"));
    EXPECT_EQ(store.state().previous, std::nullopt);
    store.activate(QStringLiteral("B"));
    EXPECT_EQ(store.state().active, QStringLiteral("B"));
    EXPECT_EQ(store.state().previous, QStringLiteral("A"));
    store.activate(QStringLiteral("B"));
    EXPECT_EQ(store.state().previous, std::nullopt);

    try {
        store.activate(QStringLiteral("C"));
        ADD_FAILURE() << "activate of an unknown version must fail";
    } catch (const CoreStoreStateError& e) {
        EXPECT_STREQ(e.what(), "activate: version C not installed");
    }
    EXPECT_EQ(store.state().active, QStringLiteral("B"));
}

TEST_F(CoreStoreTest, PinQuarantineAndStartFailures) {
    CoreBinaryStore store(cores(), options());
    test::await(store.importBinary(QStringLiteral("v1.19.31"), sourceCore(), std::nullopt, std::nullopt, CoreSource::autoUpdate));

    EXPECT_THROW(store.pin(QStringLiteral("v9.9.9")), CoreStoreStateError);
    store.pin(QStringLiteral("v1.19.31"));
    EXPECT_EQ(store.state().pinnedVersion, QStringLiteral("v1.19.31"));

    EXPECT_EQ(store.recordStartFailure(QStringLiteral("v1.19.31")), 1);
    EXPECT_EQ(store.recordStartFailure(QStringLiteral("v1.19.31")), 2);
    store.quarantine(QStringLiteral("v1.19.31"));
    EXPECT_TRUE(store.metaFor(QStringLiteral("v1.19.31"))->quarantined);

    store.markVerifiedGood(QStringLiteral("v1.19.31"));
    EXPECT_TRUE(store.metaFor(QStringLiteral("v1.19.31"))->verifiedGood);
    EXPECT_EQ(store.metaFor(QStringLiteral("v1.19.31"))->startFailures, 0);
    // A verified-good version counts no failures.
    EXPECT_EQ(store.recordStartFailure(QStringLiteral("v1.19.31")), 0);
    EXPECT_EQ(store.metaFor(QStringLiteral("v1.19.31"))->startFailures, 0);

    // Unrecorded versions change nothing.
    const QByteArray before = stateFile();
    store.quarantine(QStringLiteral("v0.0.1"));
    store.markVerifiedGood(QStringLiteral("v0.0.1"));
    EXPECT_EQ(store.recordStartFailure(QStringLiteral("v0.0.1")), 0);
    EXPECT_EQ(stateFile(), before);

    // Nothing was activated; loading picks the first installed version as active.
    const CoreBinaryStore reloaded(cores(), options());
    EXPECT_EQ(reloaded.state(), store.state().withActive(QStringLiteral("v1.19.31")));
}

TEST_F(CoreStoreTest, PruningKeepsProtectedVersionsAndTheNewestOthers) {
    CoreBinaryStore store(cores(), options());
    const auto import = [&](const QString& version, CoreSource source) {
        test::await(store.importBinary(version, sourceCore(), std::nullopt, std::nullopt, source));
        m_clock->advance(std::chrono::seconds(10));
    };
    import(QStringLiteral("A"), CoreSource::autoUpdate);
    import(QStringLiteral("B"), CoreSource::autoUpdate);
    import(QStringLiteral("C"), CoreSource::bundled);
    store.activate(QStringLiteral("B"));
    store.activate(QStringLiteral("A")); // A active, B previous
    for (const char* v : {"o1", "o2", "o3", "o4", "o5"}) {
        import(QString::fromLatin1(v), CoreSource::autoUpdate);
    }
    ASSERT_EQ(store.installedVersions().size(), 8);

    store.activate(QStringLiteral("A")); // previous becomes none: B is now an ordinary old version
    store.activate(QStringLiteral("A"));
    // Protected: A (active), C (bundled). Room 3: the three newest others stay.
    EXPECT_EQ(store.state().versionNames(), (QStringList{"A", "C", "o3", "o4", "o5"}));
    for (const char* gone : {"B", "o1", "o2"}) {
        EXPECT_FALSE(QFileInfo::exists(store.versionDir(QString::fromLatin1(gone)))) << gone;
    }

    // A previous and a pin are protected too; with more than five protected every other goes.
    store.pin(QStringLiteral("o3"));
    store.activate(QStringLiteral("o4")); // o4 active, A previous, o3 pinned, C bundled
    EXPECT_EQ(store.state().versionNames(), (QStringList{"A", "C", "o3", "o4", "o5"}));
    import(QStringLiteral("b2"), CoreSource::bundled);
    import(QStringLiteral("b3"), CoreSource::bundled);
    store.activate(QStringLiteral("o4"));
    EXPECT_EQ(store.state().versionNames(), (QStringList{"C", "o3", "o4", "b2", "b3"}));
}

// A core is up to hundreds of megabytes: copying one in and deleting pruned ones happen on a
// worker while the loop goes on, and no torn or half-deleted core is ever seen under a version's name.
TEST_F(CoreStoreTest, CopiesAndPrunedFoldersAreHandledOffTheLoop) {
    using namespace std::chrono_literals;
    CoreBinaryStore store(cores(), options());
    for (const char* v : {"o1", "o2", "o3", "o4", "o5"}) {
        test::await(store.importBinary(QString::fromLatin1(v), sourceCore(), std::nullopt, std::nullopt,
                                       CoreSource::autoUpdate));
        m_clock->advance(std::chrono::seconds(10));
    }
    // What an earlier run left while deleting a pruned version.
    writeFile(cores() + QStringLiteral("/o0~pruned-1/mihomo"), "left over");
    const QString source = sourceCore();
    {
        test::WorkerPoolHold hold;
        auto importing = store.importBinary(QStringLiteral("v2.0.0"), source, std::nullopt, std::nullopt,
                                            CoreSource::autoUpdate);
        test::spinFor(50ms);
        EXPECT_FALSE(store.metaFor(QStringLiteral("v2.0.0")));
        EXPECT_FALSE(QFileInfo::exists(store.managedBinaryPath(QStringLiteral("v2.0.0"))));
        hold.release();
        test::await(std::move(importing));
    }
    EXPECT_TRUE(QFileInfo(store.managedBinaryPath(QStringLiteral("v2.0.0"))).isExecutable());
    EXPECT_FALSE(QFileInfo::exists(store.managedBinaryPath(QStringLiteral("v2.0.0")) + QStringLiteral(".part")));

    {
        test::WorkerPoolHold hold;
        store.activate(QStringLiteral("v2.0.0")); // six versions: the oldest, o1, goes
        EXPECT_EQ(store.state().versionNames(), (QStringList{"o2", "o3", "o4", "o5", "v2.0.0"}));
        EXPECT_FALSE(QFileInfo::exists(store.versionDir(QStringLiteral("o1"))));
        // Neither the folder moved aside nor the leftover is taken for a version.
        EXPECT_EQ(CoreBinaryStore(cores(), options()).installedVersions(),
                  (QStringList{"o2", "o3", "o4", "o5", "v2.0.0"}));
    }
    EXPECT_TRUE(test::spinUntil([&] {
        return QDir(cores()).entryList(QDir::Dirs | QDir::NoDotAndDotDot) == QStringList{"o2", "o3", "o4", "o5", "v2.0.0"};
    })) << QDir(cores()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).join(QLatin1Char(' ')).toStdString();
}

TEST(CoreVersion, Comparisons) {
    struct Row {
        const char* a;
        const char* b;
        std::optional<int> order;
    };
    const Row rows[] = {
        {"1.19.27", "v1.19.31", -1}, {"v1.19.31", "1.19.31", 0},     {"v1.20.0", "v1.19.99", 1},
        {"v1.19.31-rc1", "v1.19.31", 0}, {" v2.0.0 ", "v10.0.0", -1}, {"alpha-f1e2d3c", "v1.19.31", std::nullopt},
        {"v1.19", "v1.19.0", std::nullopt}, {"V1.19.31", "v1.19.31", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.a) + " vs " + row.b);
        EXPECT_EQ(compareCoreVersions(QString::fromLatin1(row.a), QString::fromLatin1(row.b)), row.order);
    }
    EXPECT_EQ(parseSemver(QStringLiteral("v1.19.31-alpha")), (CoreSemver{1, 19, 31}));
    EXPECT_TRUE(isSemver(QStringLiteral("1.2.3")));
    EXPECT_FALSE(isSemver(QStringLiteral("x1.2.3")));

    EXPECT_EQ(kMinimumCoreVersion, QStringLiteral("v1.19.2"));
    EXPECT_TRUE(isCoreVersionSupported(QStringLiteral("v1.19.2")));
    EXPECT_TRUE(isCoreVersionSupported(QStringLiteral("v1.19.10")));
    EXPECT_FALSE(isCoreVersionSupported(QStringLiteral("v1.19.1")));
    EXPECT_FALSE(isCoreVersionSupported(QStringLiteral("v1.18.99")));
    EXPECT_FALSE(isCoreVersionSupported(QStringLiteral("0.9.9")));
    EXPECT_TRUE(isCoreVersionSupported(QStringLiteral("alpha-f1e2d3c")));
}

// Version names become folder names that pruning deletes recursively.
TEST(CoreVersion, OnlyPlainNamesAreFolderNames) {
    for (const char* good : {"v1.19.31", "alpha-f1e2d3c", "1_2.x-Y", "..."}) {
        EXPECT_TRUE(isValidCoreVersionName(QString::fromLatin1(good))) << good;
    }
    for (const char* bad : {"", ".", "..", "../x", "a/b", "/abs", "v1 2", "v1\n", "a\\b", "v1.19.31/../.."}) {
        EXPECT_FALSE(isValidCoreVersionName(QString::fromLatin1(bad))) << bad;
    }
    EXPECT_FALSE(isValidCoreVersionName(QStringLiteral("v1.19.\u0663")));
}

TEST_F(CoreStoreTest, CraftedVersionNamesCannotReachOutsideTheStore) {
    // A folder beside the store that a crafted record would name.
    const QString victim = m_dir.path() + QStringLiteral("/victim");
    writeFile(victim + QStringLiteral("/mihomo"), "keep me");
    installFolder(QStringLiteral("v1.19.31"));
    writeState(R"({"active":"../victim","pinnedVersion":"../victim","versions":{
        "../victim":{"installedAt":1},"..":{},"v1.19.31":{"installedAt":2}}})");
    CoreBinaryStore store(cores(), options());
    EXPECT_EQ(store.state().versionNames(), QStringList{"v1.19.31"});
    EXPECT_EQ(store.state().active, QStringLiteral("v1.19.31"));
    EXPECT_EQ(store.state().pinnedVersion, std::nullopt);

    for (const char* bad : {"../victim", "..", ".", "a/b", ""}) {
        EXPECT_THROW(test::await(store.importBinary(QString::fromLatin1(bad), sourceCore(), std::nullopt, std::nullopt,
                                        CoreSource::autoUpdate)),
                     CoreStoreStateError)
            << bad;
    }
    for (int i = 0; i < 6; ++i) {
        test::await(store.importBinary(QStringLiteral("v2.0.%1").arg(i), sourceCore(), std::nullopt, std::nullopt,
                           CoreSource::autoUpdate));
    }
    store.activate(QStringLiteral("v2.0.5"));
    EXPECT_EQ(store.state().versionNames().size(), 5);
    EXPECT_TRUE(QFileInfo::exists(victim + QStringLiteral("/mihomo")));
    EXPECT_FALSE(QFileInfo::exists(cores() + QStringLiteral("/a")));
}

// The state is replaced in one rename, so a reader (or a crash) never finds it missing or half written.
TEST_F(CoreStoreTest, StateFileIsNeverMissingWhileItIsRewritten) {
    CoreBinaryStore store(cores(), options());
    test::await(store.importBinary(QStringLiteral("v1.19.31"), sourceCore(), std::nullopt, std::nullopt, CoreSource::autoUpdate));
    const QString path = cores() + QStringLiteral("/state.json");
    std::atomic<bool> stop{false};
    std::atomic<int> missing{0};
    std::atomic<int> unreadable{0};
    std::thread reader([&] {
        while (!stop) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                ++missing;
                continue;
            }
            const QByteArray bytes = file.readAll();
            if (Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false).is_discarded()) {
                ++unreadable;
            }
        }
    });
    for (int i = 0; i < 100; ++i) {
        store.recordStartFailure(QStringLiteral("v1.19.31"));
    }
    stop = true;
    reader.join();
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(unreadable, 0);
    EXPECT_EQ(store.metaFor(QStringLiteral("v1.19.31"))->startFailures, 100);
}
