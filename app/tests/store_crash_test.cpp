#include "data/app_settings_store.h"
#include "data/file_bypass_store.h"
#include "data/secure_profile_store.h"

#include "store_test_files.h"
#include "test_support/async.h"

#include <QCoreApplication>
#include <QProcess>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <random>

namespace tarvel {
namespace {

constexpr const char* kChildDirVariable = "TARVEL_STORE_CRASH_DIR";

// Run only as the child of the test below: writes every store in a loop, one line per write, until
// it is killed (or its parent stops reading).
TEST(StoreCrashChild, DISABLED_WritesUntilKilled) {
    const QString dir = qEnvironmentVariable(kChildDirVariable);
    if (dir.isEmpty()) {
        GTEST_SKIP() << "only run by StoreCrash";
    }
    AppSettingsStore settings(dir);
    SecureProfileStore profiles(dir);
    FileBypassStore bypass(dir);
    std::mt19937 random(std::random_device{}());
    for (int i = 0; i < 200000; ++i) {
        switch (i % 3) {
        case 0:
            test::await(settings.savePinnedExit(QStringLiteral("g%1").arg(i % 50), QString(int(random() % 4000), QChar('n'))));
            break;
        case 1: {
            SubscriptionProfile p;
            p.id = QString::number(i);
            p.name = QStringLiteral("n");
            p.url = QStringLiteral("https://example.com/") + p.id;
            p.rawYaml = QString(int(random() % 400000), QChar('y'));
            test::await(profiles.save({p, p}));
            break;
        }
        default:
            test::await(bypass.save(QList<BypassRule>(int(random() % 2000) + 1,
                                                      BypassRule{BypassKind::domainSuffix, "example.com", true, {}})));
        }
        if (std::fputs("w\n", stdout) < 0 || std::fflush(stdout) != 0) {
            return;
        }
    }
}

TEST(StoreCrash, EveryFileParsesAfterAKillAtARandomMoment) {
    test::StoreFolder dir;
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    for (int round = 0; round < 8; ++round) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChildDirVariable), dir.path());
        env.insert(QStringLiteral("TARVEL_TEST_NO_GUI"), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_also_run_disabled_tests"),
                     QStringLiteral("--gtest_filter=StoreCrashChild.DISABLED_WritesUntilKilled")});
        ASSERT_TRUE(child.waitForStarted());
        // Wait for a random number of finished writes, then kill in the middle of the next ones.
        const int writes = 1 + int(random() % 12);
        int seen = 0;
        while (seen < writes) {
            ASSERT_TRUE(child.state() == QProcess::Running && child.waitForReadyRead(60000)) << "child stopped";
            seen += int(child.readAllStandardOutput().count('\n'));
        }
        ::kill(pid_t(child.processId()), SIGKILL);
        ASSERT_TRUE(child.waitForFinished(60000));

        for (const char* name : {"app_settings.json", "app_settings.bak.json", "subscriptions.json",
                                 "subscriptions.bak.json", "bypass_rules.json"}) {
            if (dir.exists(name)) {
                EXPECT_TRUE(dir.readJson(name).has_value()) << name << " in round " << round;
            }
        }
        for (const char* secret : {"app_settings.json", "app_settings.bak.json", "subscriptions.json",
                                   "subscriptions.bak.json", "app_settings.json.tmp", "subscriptions.json.tmp"}) {
            if (dir.exists(secret)) {
                EXPECT_EQ(dir.mode(secret), 0600u) << secret;
            }
        }
        AppSettingsStore settings(dir.path());
        EXPECT_NO_THROW(test::await(settings.read()));
        SecureProfileStore profiles(dir.path());
        EXPECT_NO_THROW(test::await(profiles.load()));
    }
}

} // namespace
} // namespace tarvel
