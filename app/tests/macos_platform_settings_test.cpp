#include "platform/macos_platform_settings.h"

#include "test_support/async.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tarvel {
namespace {

TEST(MacosPlatformSettings, DefaultsAreMacosOwnPathsAndTools) {
    const MacosPlatformSettings s = MacosPlatformSettings::macosDefaults();
    EXPECT_TRUE(s.systemRoot.isEmpty());
    EXPECT_EQ(s.systemPath(QStringLiteral("/Library/LaunchDaemons/x.plist")), QStringLiteral("/Library/LaunchDaemons/x.plist"));
    const std::map<QString, QString> expected = {
        {"osascript", "osascript"}, {"launchctl", "launchctl"}, {"networksetup", "networksetup"},
        {"scutil", "scutil"},       {"ipconfig", "ipconfig"},   {"sysctl", "/usr/sbin/sysctl"},
        {"plutil", "/usr/bin/plutil"}, {"id", "id"},
    };
    EXPECT_EQ(s.tools, expected);
    EXPECT_TRUE(s.toolEnvironment.empty());
    EXPECT_EQ(s.controllerPort, 9188);
    EXPECT_EQ(s.releaseDownloadBase, QStringLiteral("https://github.com/MetaCubeX/mihomo/releases/download"));
    EXPECT_EQ(s.home, qEnvironmentVariable("HOME"));
    EXPECT_EQ(s.userSupportDir(), s.home + QStringLiteral("/Library/Application Support/") + s.applicationId);

    const ProcessRequest r = s.toolRequest(QStringLiteral("sysctl"), {QStringLiteral("-n"), QStringLiteral("hw.model")});
    EXPECT_EQ(r.program, QStringLiteral("/usr/sbin/sysctl"));
    EXPECT_EQ(r.arguments, (QStringList{"-n", "hw.model"}));
    EXPECT_TRUE(r.environment.empty());
    EXPECT_EQ(s.tool(QStringLiteral("unknown")), QStringLiteral("unknown"));
}

TEST(MacosPlatformSettings, ResourcesFolderIsBesideTheExecutablesFolder) {
    EXPECT_EQ(MacosPlatformSettings::resourcesDirFor(QStringLiteral("/Applications/Tarvel.app/Contents/MacOS/Tarvel")),
              QStringLiteral("/Applications/Tarvel.app/Contents/Resources"));
}

#ifndef Q_OS_MACOS
TEST(MacosPlatformSettings, OtherHostsUseTheStandInsUnderADataFolder) {
    QTemporaryDir data;
    const QByteArray saved = qgetenv("TARVEL_TOOLS_DIR");
    qputenv("TARVEL_TOOLS_DIR", test::toolsDir().toLocal8Bit());
    const MacosPlatformSettings s = MacosPlatformSettings::forHost(data.path());
    qputenv("TARVEL_TOOLS_DIR", saved);

    EXPECT_TRUE(s.systemRoot.startsWith(data.path() + QLatin1Char('/')));
    EXPECT_TRUE(s.home.startsWith(s.systemRoot));
    EXPECT_TRUE(QFileInfo(s.systemPath(QStringLiteral("/Library/LaunchDaemons"))).isDir());
    for (const QString& name : {QStringLiteral("osascript"), QStringLiteral("sysctl"), QStringLiteral("plutil")}) {
        EXPECT_EQ(QFileInfo(s.tool(name)).canonicalFilePath(), QFileInfo(test::toolPath(name)).canonicalFilePath()) << name.toStdString();
    }
    EXPECT_EQ(s.toolEnvironment.at(QStringLiteral("TARVEL_SYSTEM_ROOT")), s.systemRoot);
    EXPECT_TRUE(s.toolEnvironment.at(QStringLiteral("TARVEL_MACOS_STATE")).startsWith(data.path()));
}
#endif

} // namespace
} // namespace tarvel
