// The application's background duties over the state graph: the event-log hydration, the
// system-proxy repair, the orphaned-core reaper and its per-user work folder, the core-update
// watch and the deferred update, and the due rule of the subscription refresh.

#include "data/application/app_services.h"
#include "data/settings/stored_settings.h"
#include "data/core_update/core_update_providers.h"
#include "data/logs/event_log_sink_provider.h"
#include "data/logs/file_event_log.h"
#include "data/logs/log_notifier.h"
#include "data/subscriptions/subscription_providers.h"
#include "lifecycle/first_frame.h"
#include "mihomo/core_pid_file.h"
#include "core_update_test_fakes.h"
#include "provider_graph_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tarvel {
namespace {

using namespace std::chrono_literals;
using state::Ref;

// Gives each test services that have not run yet. The start-once marks and the first-frame mark
// outlive a container, so without the reset on both sides an earlier test would use up the single
// run of a later one.
class AppServices : public test::ProviderGraphTest {
protected:
    AppServices() { resetAll(); }
    ~AppServices() override { resetAll(); }
    static void resetAll() {
        resetAppServicesForTests();
        resetFirstFrameForTests();
    }

    /// Overrides for a host that manages its cores, with `source` as the catalogue.
    std::vector<state::Override> managingWith(const std::shared_ptr<test::CountingReleaseSource>& source) const {
        CoreBinaryStore::Options options;
        // A folder that is never created, so no core can be found beside the application and the
        // store has just the test's own cores folder.
        options.applicationDir = folder.path() + QStringLiteral("/no-app");
        return {platformCapabilitiesProvider.overrideWithValue(test::managingCores(true)),
                coreReleaseSourceProvider.overrideWithValue(source),
                coreBinaryStoreProvider.overrideWithValue(
                    std::make_shared<CoreBinaryStore>(folder.path() + QStringLiteral("/cores"), options))};
    }
};

TEST_F(AppServices, TheCoreUpdateWatchChecksOnceAfterTheFirstFrameThenDaily) {
    auto source = std::make_shared<test::CountingReleaseSource>();
    make(managingWith(source));
    // Started twice on purpose: a second watch would double the requests and timers counted below.
    startCoreUpdateWatch(*container);
    startCoreUpdateWatch(*container);
    test::spinFor(20ms);
    EXPECT_EQ(source->asked, 0) << "nothing before the first frame";
    EXPECT_EQ(clock->pendingTimers(), 0u);

    fireFirstFrame();
    ASSERT_TRUE(test::spinUntil([&] { return source->asked == 1; }));
    EXPECT_EQ(clock->pendingTimers(), 1u);
    // The boundary from both sides: after 23 h 59 min 59 s the count is still 1, and one more
    // second makes it 2.
    clock->advance(24h - 1s);
    test::spinFor(20ms);
    EXPECT_EQ(source->asked, 1);
    clock->advance(1s);
    ASSERT_TRUE(test::spinUntil([&] { return source->asked == 2; }));

    // Automatic updates turned off: the daily check ends before asking the catalogue.
    folder.writeJson(QStringLiteral("app_settings.json"), {{"coreAutoUpdate", false}});
    // The settings may already have been read, so the store is dropped to make the next check read
    // the changed file.
    container->invalidate(appSettingsStoreProvider);
    clock->advance(24h);
    test::spinFor(50ms);
    EXPECT_EQ(source->asked, 2);
}

TEST_F(AppServices, OnMacosEveryCheckEndsAtTheApplyCheck) {
    make();
    test::await(checkCoreForUpdate(*container));
    // Asks whether the provider was ever built, without building it. All three absent means the
    // check ended before it touched the updater or the engine.
    EXPECT_FALSE(container->exists(coreAutoUpdateProvider));
    EXPECT_FALSE(container->exists(coreUpdaterProvider));
    EXPECT_FALSE(container->exists(engineProvider));
}

TEST_F(AppServices, ADeferredUpdateIsTakenOnADisconnectButNotForTheFirstStateSeen) {
    auto source = std::make_shared<test::CountingReleaseSource>();
    CoreRelease release;
    release.tag = QStringLiteral("v1.20.1");
    release.assetName = QStringLiteral("mihomo-windows-amd64-v1.20.1.zip");
    release.downloadUrl = QStringLiteral("http://127.0.0.1:9/mihomo.zip");
    release.digest = QStringLiteral("sha256:") + QString(64, QLatin1Char('0'));
    source->release = release;
    make(managingWith(source));
    auto updater = container->read(coreUpdaterProvider);
    // This check finds the release and leaves it waiting, which sets the request count to 1 for
    // the steps below.
    test::await(updater->check(CoreChannel::stable));
    ASSERT_EQ(updater->state().phase, CoreUpdatePhase::available);
    ASSERT_EQ(source->asked, 1);

    // True marks the first state seen, which is no disconnect: no new request is made and the
    // update stays available.
    test::await(takeDeferredCoreUpdate(*container, true));
    EXPECT_EQ(source->asked, 1);
    EXPECT_EQ(updater->state().phase, CoreUpdatePhase::available);

    // A real disconnect: the update is taken (its download then fails on the closed port).
    test::await(takeDeferredCoreUpdate(*container, false));
    // Taking the update asks the catalogue again, hence 2 and not 1.
    EXPECT_EQ(source->asked, 2);
    EXPECT_EQ(updater->state().phase, CoreUpdatePhase::failed);

    // Nothing available any more: a disconnect does nothing.
    test::await(takeDeferredCoreUpdate(*container, false));
    EXPECT_EQ(source->asked, 2);
}

LogEntry entry(const char* message, std::int64_t second) {
    LogEntry e;
    e.time = Timestamp::fromSeconds(second);
    e.message = QString::fromLatin1(message);
    e.category = QStringLiteral("vpn");
    return e;
}

TEST_F(AppServices, TheHydrationPutsTheFilesEntriesBeforeThisRunsOnce) {
    const QString logDir = folder.path() + QStringLiteral("/logs");
    {
        FileEventLog earlier(logDir);
        // All three entries carry the same second, so their order has to come from the file and
        // cannot be restored by sorting on time.
        for (const char* m : {"first", "second", "third"}) {
            test::await(earlier.append(entry(m, 1'600'000'000)));
        }
    }
    std::shared_ptr<EventLogSink> sink = std::make_shared<FileEventLog>(logDir);
    make({eventLogSinkProvider.overrideWithValue(sink)});
    // Added before the hydration, yet expected last: the file's entries go in front of it.
    container->notifier(logStoreProvider)->add(LogLevel::info, QStringLiteral("this run"), QStringLiteral("vpn"));

    // Called twice. If both calls loaded the file, the list would hold 3 + 3 + 1 = 7 entries and
    // not 4.
    hydrateEventLog(*container);
    hydrateEventLog(*container);
    ASSERT_TRUE(test::spinUntil([&] { return container->read(logStoreProvider).size() >= 4; }));
    // A second load could arrive after the fourth entry, so the list is compared after a pause.
    test::spinFor(50ms);
    QStringList messages;
    for (const LogEntry& e : container->read(logStoreProvider)) {
        messages << e.message;
    }
    EXPECT_EQ(messages, (QStringList{"first", "second", "third", "this run"}));
}

TEST_F(AppServices, TheSystemProxyRepairRunsOnceWhereTheHostCapturesOne) {
    QTemporaryDir dir;
    int asked = 0;
    // Counts the processes asked for and starts none. Each request is answered as started but
    // ended with code 1.
    auto runner = std::make_shared<ScriptedProcessRunner>([&asked](const ProcessRequest&) {
        ++asked;
        ProcessResult result;
        result.started = true;
        result.exitCode = 1;
        return result;
    });
    QFile backup(dir.filePath(QStringLiteral("proxy_backup.json")));
    ASSERT_TRUE(backup.open(QIODevice::WriteOnly));
    backup.write(R"({"enable":0,"server":"corp:8080","bypass":"<local>","ours":"127.0.0.1:7897"})");
    backup.close();
    auto capture = std::make_shared<WindowsSystemProxy>(backup.fileName(), LogonRepairEntry{}, runner,
                                                        [](const QString&) {});
    make({systemProxyCaptureProvider.overrideWithValue(capture)});
    repairStaleSystemProxy(*container);
    repairStaleSystemProxy(*container);
    ASSERT_TRUE(test::spinUntil([&] { return asked > 0; }));
    // The number of processes one repair needs is not fixed here. The count reached by the first
    // call is the measure, and it must not grow.
    const int once = asked;
    test::spinFor(50ms);
    EXPECT_EQ(asked, once);

    // On macOS there is no capture: nothing runs.
    resetAppServicesForTests();
    // The run-once mark is cleared just before, so the second repair is free to run, and an
    // unchanged count comes from the missing capture and not from the mark.
    container->dispose();
    make();
    repairStaleSystemProxy(*container);
    test::spinFor(50ms);
    EXPECT_EQ(asked, once);
}

/// The system's temporary folder moved to a folder of the test's for its lifetime.
class TemporaryFolderOverride {
public:
    TemporaryFolderOverride() : m_old(qgetenv("TMPDIR")) { qputenv("TMPDIR", m_dir.path().toUtf8()); }
    ~TemporaryFolderOverride() {
        // An unset variable and an empty one both read as empty, and both end up unset.
        if (m_old.isEmpty()) {
            qunsetenv("TMPDIR");
        } else {
            qputenv("TMPDIR", m_old);
        }
    }
    [[nodiscard]] QString path() const { return m_dir.path(); }

private:
    // Declared before the old value and so created first, while the variable still names the real
    // temporary folder. The variable is put back before this folder is removed.
    QTemporaryDir m_dir;
    QByteArray m_old;
};

// Wants all three owner bits and none of the six for group and others: 0700 passes, while 0705
// fails on the second test and 0600 on the first. The user bits Qt also reports are in neither
// mask.
bool ownerOnly(const QString& path) {
    const QFileDevice::Permissions p = QFileInfo(path).permissions();
    const QFileDevice::Permissions owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    return (p & owner) == owner && (p & others) == 0;
}

TEST_F(AppServices, TheCoreWorkFolderIsThisUsersOwnAndOwnerOnly) {
    TemporaryFolderOverride tmp;
    const std::optional<QString> dir = sidecarWorkDir();
    ASSERT_TRUE(dir);
    EXPECT_TRUE(dir->startsWith(tmp.path() + QStringLiteral("/vpn_app_core-"))) << dir->toStdString();
    EXPECT_TRUE(ownerOnly(*dir));

    // Left open by an earlier run: closed again.
    QFile::setPermissions(*dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                    QFileDevice::ReadOther | QFileDevice::ExeOther);
    EXPECT_EQ(sidecarWorkDir(), dir);
    EXPECT_TRUE(ownerOnly(*dir));

    // A link in its place (another user's doing) is not followed.
    QDir(*dir).removeRecursively();
    // The link leads to an existing folder of this user's own, so a refusal can come from its
    // being a link and not from a missing or foreign target.
    ASSERT_TRUE(QFile::link(tmp.path(), *dir));
    EXPECT_EQ(sidecarWorkDir(), std::nullopt);
}

TEST_F(AppServices, TheReaperRemovesAStalePidFileFromTheUsersWorkFolder) {
    TemporaryFolderOverride tmp;
    // Asked for while the override is in force, so the file lies in the folder the reaper will
    // look in.
    const QString dir = sidecarWorkDir().value();
    QFile pid(pidFileIn(dir));
    ASSERT_TRUE(pid.open(QIODevice::WriteOnly));
    pid.write("4242\n/opt/old/mihomo\n");
    // Closed before the reaper runs, so the buffered text is on disk when it is read.
    pid.close();
    make();
    reapOrphanedCore(*container);
    EXPECT_TRUE(test::spinUntil([&] { return !QFile::exists(pidFileIn(dir)); }));
}

TEST(SubscriptionDueRule, WholeMinutesSinceTheLastUpdateAgainstTheInterval) {
    const Timestamp updated = Timestamp::fromSeconds(1'700'000'000);
    struct Case {
        const char* name;
        std::int64_t elapsedSeconds;
        std::int64_t hours;
        bool due;
    };
    // Seconds are cut to whole minutes and compared with the interval in minutes. 86399 s is 1439
    // min against 1440, so not due; 86400 s is exactly 1440 and due. 3660 s is 61 against 60, due.
    // An update stamped an hour ahead gives -60, which is below any positive interval.
    const Case cases[] = {
        {"23 h 59 min", 24 * 3600 - 60, 24, false},
        {"23 h 59 min 59 s", 24 * 3600 - 1, 24, false},
        {"24 h", 24 * 3600, 24, true},
        {"long past", 30 * 24 * 3600, 24, true},
        {"an hour's interval after 61 min", 61 * 60, 1, true},
        {"updated in the future", -3600, 1, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isSubscriptionDue(updated, c.hours, Timestamp::fromSeconds(1'700'000'000 + c.elapsedSeconds)), c.due)
            << c.name;
    }
}

} // namespace
} // namespace tarvel
