// The application's tray on an X display: none without a system tray, and, with the stand-in tray
// (tools/bin/tray_host) running, a tray whose icon is docked at the screen's top right.

#include "test_support/async.h"
#include "test_support/x_display.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

namespace tarvel {
namespace {

// Runs the tray probe as a separate process with the display's environment and returns the JSON
// object on the last line it printed. Trimming first drops the final newline, so the last piece is
// the report and earlier lines are ignored. Empty or malformed output gives an empty object, which
// then fails the callers' checks.
QJsonObject probeTray(const test::XDisplay& display) {
    QProcess probe;
    probe.setProcessEnvironment(display.environment());
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    probe.start(test::toolPath(QStringLiteral("host_probe")),
                {QStringLiteral("tray"), QStringLiteral(TARVEL_SOURCE_DIR "/app/assets/brand/tray_icon.png")});
    EXPECT_TRUE(probe.waitForFinished(60000));
    EXPECT_EQ(probe.exitCode(), 0);
    // A failed EXPECT does not return, so a probe that ran past its 60 seconds is still alive here
    // and has to be ended.
    if (probe.state() != QProcess::NotRunning) {
        probe.kill();
        probe.waitForFinished();
    }
    return QJsonDocument::fromJson(probe.readAllStandardOutput().trimmed().split('\n').last()).object();
}

TEST(TrayHost, WithoutASystemTrayTheApplicationMakesNoTray) {
    test::XDisplay display;
    ASSERT_TRUE(display.ok()) << display.error().toStdString();
    // The whole object is compared, so an extra key fails too.
    EXPECT_EQ(probeTray(display), (QJsonObject{{"tray", false}}));
}

TEST(TrayHost, TheStandInTrayDocksTheApplicationsIconAndEndsOnATerm) {
    test::XDisplay display({.tray = true});
    ASSERT_TRUE(display.ok()) << display.error().toStdString();
    const QJsonObject tray = probeTray(display);
    EXPECT_TRUE(tray.value("tray").toBool());
    EXPECT_TRUE(tray.value("visible").toBool());
    EXPECT_EQ(tray.value("width").toInt(), 22);
    // The icon came, then went with the probe.
    EXPECT_EQ(display.waitForTrayIcons(0, std::chrono::seconds(10)), 0);
    // The wait for zero would also pass if no icon had ever docked; this total rules that out.
    EXPECT_EQ(display.trayIconsSeen(), 1);
    EXPECT_EQ(display.stopTray(), 0);
}

TEST(TrayHost, ASecondTrayOnTheSameDisplayIsRefused) {
    test::XDisplay display({.tray = true});
    ASSERT_TRUE(display.ok()) << display.error().toStdString();
    QProcess second;
    second.setProcessEnvironment(display.environment());
    second.start(test::toolPath(QStringLiteral("tray_host")), {});
    // ASSERT, because the exit code means nothing while the process is still running.
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_TRUE(second.readAllStandardError().contains("already has a system tray"));
}

} // namespace
} // namespace tarvel
