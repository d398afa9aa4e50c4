/*
 * Kills a writing process at random moments and checks that each settings store still holds a
 * whole write. The parent test starts this same executable again with a filter that selects the
 * disabled child test, and passes the folder and the first write number through the environment.
 * The child reports the start and end of each write on stdout. From those lines the parent works
 * out which write each store finished last and which one was cut short. It then reopens the stores
 * and accepts only one of those two numbers. The folder and the finished numbers carry over from
 * round to round, so each child starts on what the previous kill left behind.
 */
#include "data/settings/app_settings_store.h"
#include "data/exclusions/file_bypass_store.h"
#include "data/exclusions/file_excluded_apps_store.h"
#include "data/subscriptions/secure_profile_store.h"

#include "app_test_support/profile_builder.h"
#include "app_test_support/store_test_files.h"
#include "test_support/async.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <map>
#include <random>

namespace tarvel {
namespace {

// An empty or unset folder variable makes the child test skip itself, so running disabled tests by
// hand writes nothing.
constexpr const char* kChildDirVariable = "TARVEL_STORE_CRASH_DIR";
constexpr const char* kChildFirstVariable = "TARVEL_STORE_CRASH_FIRST";

const QString kSettings = QStringLiteral("settings");
const QString kProfiles = QStringLiteral("subscriptions");
const QString kBypass = QStringLiteral("bypass");
const QString kApps = QStringLiteral("apps");

/// Where a write's number goes in each store, so the parent can tell which write a file holds.
QString pinnedTag(int n, int padding) { return QString::number(n) + QLatin1Char('-') + QString(padding, QChar('n')); }
// appPath(7, 0) gives "/Applications/A7-0.app". heldWrites() cuts after the last 'A' and before
// the '-', so a change to this format has to be made there as well.
QString appPath(int n, int k) { return QStringLiteral("/Applications/A%1-%2.app").arg(n).arg(k); }

// Run only as the child of the test below: writes every store in turn, numbering its writes from
// the given first number, until it is killed (or its parent stops reading). Before each write it
// says "b <store> <number>", after it "w".
TEST(StoreCrashChild, DISABLED_WritesUntilKilled) {
    const QString dir = qEnvironmentVariable(kChildDirVariable);
    if (dir.isEmpty()) {
        GTEST_SKIP() << "only run by StoreCrash";
    }
    // Rounds start 1000000 apart and a child makes at most 200000 writes, so no number is used in
    // two rounds. The largest, 29199999, fits an int.
    const int first = qEnvironmentVariableIntValue(kChildFirstVariable);
    AppSettingsStore settings(dir);
    SecureProfileStore profiles(dir);
    FileBypassStore bypass(dir);
    FileExcludedAppsStore apps(dir, PerAppExclusion::rules);
    std::mt19937 random(std::random_device{}());
    const QString stores[] = {kSettings, kProfiles, kBypass, kApps};
    for (int i = 0; i < 200000; ++i) {
        const int n = first + i;
        // The stores take turns, so a store is written on every fourth number: with first = 0,
        // settings gets 0, 4, 8 and bypass gets 2, 6, 10.
        const QString& store = stores[i % 4];
        // The flush is needed because stdout is a pipe here and would be buffered. The start line
        // has to reach the parent before the write begins, or a write cut short by the kill would
        // be unknown to it.
        if (std::fprintf(stdout, "b %s %d\n", qPrintable(store), n) < 0 || std::fflush(stdout) != 0) {
            return;
        }
        if (store == kSettings) {
            // This save only varies the size of the file, over 50 rotating keys. The number sits
            // under "seq", so a kill between the two saves leaves the old number in place, which
            // the parent accepts.
            test::await(settings.savePinnedExit(QStringLiteral("g%1").arg(i % 50), QString(int(random() % 4000), QChar('n'))));
            test::await(settings.savePinnedExit(QStringLiteral("seq"), pinnedTag(n, int(random() % 4000))));
        } else if (store == kProfiles) {
            const SubscriptionProfile p = test::ProfileBuilder(QString::number(n))
                                              .name(QStringLiteral("n"))
                                              .url(QStringLiteral("https://example.com/") + QString::number(n))
                                              .yaml(QString(int(random() % 400000), QChar('y')));
            // Both entries carry the write number as their id, and heldWrites() reads the first.
            // The random length of the yaml spreads the time a write takes.
            test::await(profiles.save({p, p}));
        } else if (store == kBypass) {
            // Between 1 and 2000 copies of one rule. The list is at least one long because an
            // empty one would read back as "holds none".
            test::await(bypass.save(QList<BypassRule>(
                int(random() % 2000) + 1,
                BypassRule{BypassKind::domainSuffix, QStringLiteral("r%1.example.com").arg(n), true, {}})));
        } else {
            QStringList entries;
            // Counts down to and including zero, so there is at least one entry even when the
            // random number is 0.
            for (int k = int(random() % 2000); k >= 0; --k) {
                entries << appPath(n, k);
            }
            test::await(apps.save(entries));
        }
        // Sent only after the save has been awaited, so a "w" seen by the parent means the write
        // was complete.
        if (std::fputs("w\n", stdout) < 0 || std::fflush(stdout) != 0) {
            return;
        }
    }
}

/// The write number each store holds now, read back through the stores; -1 when it holds none.
std::map<QString, int> heldWrites(const QString& dir) {
    std::map<QString, int> held;
    // Fresh store objects on the same folder, so what comes back is what the files hold after the
    // kill.
    AppSettingsStore settings(dir);
    const auto pinned = test::await(settings.loadPinnedExit(QStringLiteral("seq")));
    // A value such as "12-nnnn" gives 12: the padding after the dash only adds length.
    held[kSettings] = pinned ? pinned->section(QLatin1Char('-'), 0, 0).toInt() : -1;
    SecureProfileStore profiles(dir);
    const auto list = test::await(profiles.load());
    held[kProfiles] = list.isEmpty() ? -1 : list.front().id.toInt();
    FileBypassStore bypass(dir);
    const auto rules = test::await(bypass.load());
    // "r12.example.com" is cut at the first dot to "r12", and mid(1) drops the letter, giving 12.
    held[kBypass] = rules.isEmpty() ? -1 : rules.front().value.section(QLatin1Char('.'), 0, 0).mid(1).toInt();
    FileExcludedAppsStore apps(dir, PerAppExclusion::rules);
    const auto entries = test::await(apps.load());
    // The last 'A' is used because "/Applications" contains one too: "/Applications/A12-3.app"
    // becomes "12-3.app" and then 12.
    held[kApps] = entries.isEmpty() ? -1 : entries.front().section(QLatin1Char('A'), -1).section(QLatin1Char('-'), 0, 0).toInt();
    return held;
}

TEST(StoreCrash, EachStoreHoldsTheOldOrTheNewWriteAfterAKillAtARandomMoment) {
    test::StoreFolder dir;
    // Printed with a failure. It repeats the parent's choice of write counts, but not the child's
    // sizes or the exact moment of the kill.
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    // The write each store finished last, and the one under way when the child died.
    std::map<QString, int> finished;
    for (const QString& store : {kSettings, kProfiles, kBypass, kApps}) {
        // The same -1 that heldWrites() gives for an empty store, so a store not yet written
        // passes as holding its old state.
        finished[store] = -1;
    }
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChildDirVariable), dir.path());
        env.insert(QString::fromLatin1(kChildFirstVariable), QString::number(round * 1000000));
        env.insert(QStringLiteral("TARVEL_TEST_NO_GUI"), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        // Keeps the child's stderr out of the stdout stream that is parsed below, while still
        // showing it in the test log.
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The filter alone would not run a test with the DISABLED_ prefix, so the flag is needed
        // too.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_also_run_disabled_tests"),
                     QStringLiteral("--gtest_filter=StoreCrashChild.DISABLED_WritesUntilKilled")});
        ASSERT_TRUE(child.waitForStarted());
        // Wait for a random number of finished writes, then kill in the middle of the next ones.
        const int writes = 1 + int(random() % 12);
        QByteArray said;
        // Start lines end in a number, so counting "w\n" counts finished writes and not started
        // ones.
        while (said.count("w\n") < writes) {
            ASSERT_TRUE(child.state() == QProcess::Running && child.waitForReadyRead(60000)) << "child stopped";
            said += child.readAllStandardOutput();
        }
        ::kill(pid_t(child.processId()), SIGKILL);
        ASSERT_TRUE(child.waitForFinished(60000));
        // Picks up lines the child wrote between the last read and its death. Without them a
        // finished write would be missed and the held number would look wrong.
        said += child.readAllStandardOutput();

        std::map<QString, int> underWay;
        QString current;
        // The child's stdout also carries the test framework's own lines. They match neither form
        // and are passed over.
        for (const QByteArray& line : said.split('\n')) {
            const QList<QByteArray> words = line.split(' ');
            if (words.size() == 3 && words[0] == "b") {
                current = QString::fromLatin1(words[1]);
                // The entry stays only if no "w" follows. The child writes one store at a time, so
                // at most one entry is left at the end.
                underWay[current] = words[2].toInt();
            } else if (line == "w" && !current.isEmpty()) {
                finished[current] = underWay[current];
                underWay.erase(current);
                current.clear();
            }
        }

        // The files the stores load from. Each may be absent in an early round, but one that
        // exists has to parse as a whole.
        for (const char* name : {"app_settings.json", "app_settings.bak.json", "subscriptions.json",
                                 "subscriptions.bak.json", "bypass_rules.json", "excluded_apps.json"}) {
            if (dir.exists(name)) {
                EXPECT_TRUE(dir.readJson(name).has_value()) << name;
            }
        }
        // The temporary files are included, since even a half-written one already holds the
        // private content. They are left out of the parse check above because a kill may cut them
        // short.
        for (const char* secret : {"app_settings.json", "app_settings.bak.json", "subscriptions.json",
                                   "subscriptions.bak.json", "app_settings.json.tmp", "subscriptions.json.tmp"}) {
            if (dir.exists(secret)) {
                EXPECT_EQ(dir.mode(secret), 0600u) << secret;
            }
        }
        const std::map<QString, int> held = heldWrites(dir.path());
        for (const auto& [store, number] : held) {
            const auto pending = underWay.find(store);
            const bool oldOne = number == finished[store];
            // Also covers a kill after the save was complete but before its "w" was sent: the file
            // then holds the number still listed as under way.
            const bool newOne = pending != underWay.end() && number == pending->second;
            EXPECT_TRUE(oldOne || newOne) << store.toStdString() << " holds write " << number << ", finished "
                                          << finished[store] << ", under way "
                                          << (pending == underWay.end() ? -1 : pending->second);
            if (newOne) {
                // This write becomes the old one for the next round. Otherwise a next child killed
                // before it reached this store would be compared with a number the file no longer
                // holds.
                finished[store] = number;
            }
        }
        // A torn file would have been set aside by the lenient stores' load.
        EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral("*.unreadable-*")}, QDir::Files).isEmpty());
    }
}

} // namespace
} // namespace tarvel
