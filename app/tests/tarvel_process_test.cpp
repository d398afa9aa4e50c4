/*
 * Starts the built executable with its data paths pointed at a temporary folder, waits for the
 * launch line in its event log, then ends it with SIGTERM and checks for a normal exit with code
 * 0.
 */
#include "app_test_support/store_test_files.h"
#include "test_support/async.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <signal.h>

namespace tarvel {
namespace {

// The shipped program on a fresh data folder, offscreen, as a child process.
TEST(TarvelProcess, StartsOnAFreshDataFolderLogsTheLaunchAndEndsCleanlyOnSigterm) {
    test::StoreFolder data;
    QProcess tarvel;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
    env.insert(QStringLiteral("HOME"), data.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    tarvel.setProcessEnvironment(env);
    tarvel.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tarvel.start(QStringLiteral(TARVEL_HOST_EXECUTABLE), {});
    ASSERT_TRUE(tarvel.waitForStarted(30000));

    const QString events = data.path() +
                           QStringLiteral("/Tarvel/macos-root/Users/user/Library/Application Support/app.tarvel.client/events.log");
    // The log does not exist at first, so a failed open counts as "not yet". The file is reopened
    // on every poll to see what the child has added.
    const bool launched = test::spinUntil(
        [&] {
            QFile file(events);
            return file.open(QIODevice::ReadOnly) && file.readAll().contains("\"m\":\"Launched with no session\"");
        },
        std::chrono::seconds(120));
    // FAIL() returns from the test at once, so the child is killed and reaped before it.
    if (!launched) {
        tarvel.kill();
        tarvel.waitForFinished(30000);
        FAIL() << "no launch line in " << events.toStdString();
    }

    ASSERT_EQ(::kill(static_cast<pid_t>(tarvel.processId()), SIGTERM), 0);
    ASSERT_TRUE(tarvel.waitForFinished(120000));
    EXPECT_EQ(tarvel.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tarvel.exitCode(), 0);
}

} // namespace
} // namespace tarvel
