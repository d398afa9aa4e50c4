#include "update/core_binary_store.h"

#include "base/yaml_json.h"
#include "test_support/async.h"
#include "test_support/scoped_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

using namespace tarvel;
using namespace std::chrono_literals;

namespace {

using test::ScopedEnv;

class CoreStoreVersionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QFileInfo(core()).isExecutable()) << "stand-in core missing: " << core().toStdString();
    }
    QString core() const { return test::toolPath(QStringLiteral("mihomo")); }
    QString cores() const { return m_dir.path() + QStringLiteral("/cores"); }

    // The clock stands still at 1'700'000'000, which lets the expected metadata name an exact
    // install time. The application folder lies inside the temporary one, so a core installed
    // beside the test program is never picked up.
    CoreBinaryStore::Options options(std::chrono::milliseconds versionTimeout = 5s) const {
        CoreBinaryStore::Options o;
        o.clock = std::make_shared<FakeClock>(Timestamp::fromSeconds(1'700'000'000));
        o.versionTimeout = versionTimeout;
        o.applicationDir = m_dir.path() + QStringLiteral("/app");
        return o;
    }

    QTemporaryDir m_dir;
    ScopedEnv m_noShippedCore{"MIHOMO_BIN", QByteArray()};
};

} // namespace

TEST_F(CoreStoreVersionTest, ReadsTheVersionWordTheCorePrints) {
    struct Row {
        const char* profile;
        std::optional<QString> expected;
    };
    // The version is the word made of "v" and a number: "alpha-abc1234" and "go1.22" are passed
    // over for "v2.0.1", while a bare "1.19.31" gives nothing. Output on stderr counts too, and
    // exit code 3 does not spoil a version that was printed.
    const Row rows[] = {
        {R"({})", QStringLiteral("v1.19.31")},
        {R"({"version":"v1.20.4"})", QStringLiteral("v1.20.4")},
        {R"({"version":"v1.20.5","versionStream":"stderr"})", QStringLiteral("v1.20.5")},
        {R"({"versionLine":"Mihomo Meta alpha-abc1234 linux amd64 with go1.22 v2.0.1 x"})", QStringLiteral("v2.0.1")},
        {R"({"versionLine":"Mihomo Meta 1.19.31"})", std::nullopt},
        {R"({"version":"v1.20.6","versionExitCode":3})", QStringLiteral("v1.20.6")},
    };
    const CoreBinaryStore store(cores(), options());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.profile);
        ScopedEnv profile("TARVEL_MIHOMO_PROFILE", row.profile);
        EXPECT_EQ(test::await(store.readBinaryVersion(core())), row.expected);
    }
    EXPECT_EQ(test::await(store.readBinaryVersion(m_dir.path() + QStringLiteral("/missing"))), std::nullopt);
}

// A core that never answers "-v" must not hold the caller forever: the time-out ends the read and
// the child with it.
TEST_F(CoreStoreVersionTest, ACoreThatHangsOnVersionIsKilledAfterTheTimeOut) {
    ScopedEnv profile("TARVEL_MIHOMO_PROFILE", R"({"versionHang":true})");
    const QString events = m_dir.path() + QStringLiteral("/events.jsonl");
    ScopedEnv eventsFile("TARVEL_MIHOMO_EVENTS", QFile::encodeName(events));
    // 400 ms in place of the default 5 s keeps the test short, as it has to sit through the whole
    // time-out.
    const CoreBinaryStore store(cores(), options(400ms));
    EXPECT_EQ(test::await(store.readBinaryVersion(core())), std::nullopt);

    // A child killed before it got as far as recording its start is gone too.
    QFile file(events);
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : file.readAll().split('\n')) {
            // The split leaves an empty piece after the last line break, and parsing that would
            // throw, so it becomes an empty object without an event.
            const Json event = line.isEmpty() ? Json::object() : Json::parse(line.toStdString());
            if (event.value("event", "") == "start") {
                const auto pid = static_cast<pid_t>(event["pid"].get<long long>());
                // Signal 0 delivers nothing and only asks whether the process exists. A killed
                // child still exists until it is reaped, so the check is repeated until ESRCH.
                EXPECT_TRUE(test::spinUntil([pid] { return ::kill(pid, 0) == -1 && errno == ESRCH; })) << pid;
            }
        }
    }
}

TEST_F(CoreStoreVersionTest, EnsureBaselineCopiesTheShippedCoreInOnce) {
    CoreBinaryStore store(cores(), options());
    test::await(store.ensureBaseline()); // nothing shipped: nothing happens
    EXPECT_EQ(store.state(), CoreStoreState{});
    EXPECT_FALSE(QFileInfo::exists(store.stateFilePath()));

    // The shipped core is found in the application's "core" folder.
    QDir().mkpath(m_dir.path() + QStringLiteral("/app/core"));
    const QString shipped = m_dir.path() + QStringLiteral("/app/core/mihomo");
    ASSERT_TRUE(QFile::copy(core(), shipped));
    EXPECT_EQ(store.discoverBundledBinary(), shipped);
    {
        // The environment variable wins over the application folder, but only while it names an
        // existing file; the next block falls back to the folder.
        ScopedEnv fromEnvironment("MIHOMO_BIN", QFile::encodeName(core()));
        EXPECT_EQ(store.discoverBundledBinary(), core());
    }
    {
        ScopedEnv missing("MIHOMO_BIN", "/no/such/core");
        EXPECT_EQ(store.discoverBundledBinary(), shipped);
    }

    ScopedEnv profile("TARVEL_MIHOMO_PROFILE", R"({"version":"v1.19.31"})");
    test::await(store.ensureBaseline());
    EXPECT_EQ(store.state().active, QStringLiteral("v1.19.31"));
    const CoreVersionMeta meta{CoreChannel::stable, std::nullopt, 1'700'000'000, true, 0, false, CoreSource::bundled};
    EXPECT_EQ(store.metaFor(QStringLiteral("v1.19.31")), meta);
    EXPECT_TRUE(QFileInfo(store.managedBinaryPath(QStringLiteral("v1.19.31"))).isExecutable());
    // A second store over the same folder must read back an equal state, which proves that the
    // baseline was saved.
    EXPECT_EQ(CoreBinaryStore(cores(), options()).state(), store.state());

    // With a usable active version nothing changes.
    const QByteArray before = [&] {
        QFile f(store.stateFilePath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    // The shipped core would now report v1.20.0, so a needless second import would show up as a
    // new version name or as changed bytes in the state file.
    ScopedEnv newer("TARVEL_MIHOMO_PROFILE", R"({"version":"v1.20.0"})");
    test::await(store.ensureBaseline());
    EXPECT_EQ(store.state().versionNames(), QStringList{"v1.19.31"});
    QFile after(store.stateFilePath());
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), before);
}

TEST_F(CoreStoreVersionTest, EnsureBaselineRestoresAQuarantinedShippedVersion) {
    CoreBinaryStore store(cores(), options());
    const QString download = m_dir.path() + QStringLiteral("/download");
    QDir().mkpath(download);
    ASSERT_TRUE(QFile::copy(core(), download + QStringLiteral("/mihomo")));
    test::await(store.importBinary(QStringLiteral("v1.19.31"), download + QStringLiteral("/mihomo"), CoreChannel::alpha,
                       QStringLiteral("sha256:aa"), CoreSource::autoUpdate));
    // This single failure is the 1 in the metadata expected below: restoring the version lifts the
    // quarantine but does not reset the count.
    store.recordStartFailure(QStringLiteral("v1.19.31"));
    store.quarantine(QStringLiteral("v1.19.31"));
    ASSERT_EQ(store.state().active, std::nullopt);

    ScopedEnv shipped("MIHOMO_BIN", QFile::encodeName(core()));
    ScopedEnv profile("TARVEL_MIHOMO_PROFILE", R"({"version":"v1.19.31"})");
    test::await(store.ensureBaseline());
    EXPECT_EQ(store.state().active, QStringLiteral("v1.19.31"));
    // Its record is kept, marked shipped, good and no longer quarantined.
    const CoreVersionMeta meta{CoreChannel::alpha, QStringLiteral("sha256:aa"), 1'700'000'000, true, 1, false,
                               CoreSource::bundled};
    EXPECT_EQ(store.metaFor(QStringLiteral("v1.19.31")), meta);
}
