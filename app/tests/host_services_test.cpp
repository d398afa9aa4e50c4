#include "platform/host_capabilities.h"
#include "platform/macos_daemon.h"
#include "platform/macos_device_model_reader.h"

#include "test_support/async.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tarvel;

namespace {

TEST(DeviceModel, SanitisingKeepsAShortPrintableNameOrGivesNone) {
    struct Case {
        std::optional<QString> input;
        std::optional<QString> expected;
    };
    // The piece is 15 characters long, so five make 75, cut to 70. The first 64 are four whole
    // pieces and "MacB".
    const QString seventy = QString("MacBookPro18,3 ").repeated(5).left(70);
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {QStringLiteral("MacBookPro18,3\n"), QStringLiteral("MacBookPro18,3")},
        {QStringLiteral("  Mac\tmini\x01\x7f 9,1  "), QStringLiteral("Mac mini 9,1")},
        {QString::fromUtf8("Mac\xE2\x84\xA2 Studio"), QStringLiteral("Mac Studio")},
        {QStringLiteral("  TO BE FILLED BY O.E.M.  "), std::nullopt},
        {QStringLiteral("System Product Name"), std::nullopt},
        {QStringLiteral("default string\n"), std::nullopt},
        {QStringLiteral("None"), std::nullopt},
        {QStringLiteral(" \n\t "), std::nullopt},
        {seventy, seventy.left(64).trimmed()},
        {QString("A").repeated(64), QString("A").repeated(64)},
    };
    // Placeholder names give none in upper, mixed and lower case, and after trimming. Tabs,
    // control characters and runs of spaces leave at most one space between words.
    for (const auto& c : cases) {
        EXPECT_EQ(sanitizeDeviceModel(c.input), c.expected) << c.input.value_or("(none)").toStdString();
    }
    // Cut at 64, then trimmed again.
    EXPECT_EQ(sanitizeDeviceModel(QString("B").repeated(63) + "  CCC"), QString("B").repeated(63));
}

TEST(DeviceModel, ReadsTheStandInSysctlAndGivesNoneWhenItFails) {
    QTemporaryDir dir;
    auto settings = MacosPlatformSettings::macosDefaults();
    settings.tools["sysctl"] = test::toolPath("sysctl");
    settings.toolEnvironment = {{"TARVEL_MACOS_STATE", dir.path()}};
    auto knobs = [&](const char* json) {
        QFile f(dir.filePath("knobs.json"));
        // The file closes when the lambda returns, so the JSON is on disk before the tool starts.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(json);
    };
    MacosDeviceModelReader reader(QProcessRunner::shared(), settings);

    knobs(R"({"hwModel": "Macmini9,1\u0007  extra"})");
    EXPECT_EQ(test::await(reader.read()), QStringLiteral("Macmini9,1 extra"));

    // The failing tool still prints a usable name; the exit code decides and the output is
    // ignored.
    knobs(R"({"failures": [{"tool": "sysctl", "args": ["-n", "hw.model"], "exit": 1, "stdout": "Macmini9,1"}]})");
    EXPECT_EQ(test::await(reader.read()), std::nullopt);

    settings.tools["sysctl"] = dir.filePath("no-such-sysctl");
    // Built after the path was changed, so it starts a program that does not exist; that too gives
    // none, not an exception.
    MacosDeviceModelReader missing(QProcessRunner::shared(), settings);
    EXPECT_EQ(test::await(missing.read()), std::nullopt);
}

TEST(HostCapabilities, ShippedCoreVersionAndTrayStyle) {
    EXPECT_EQ(hostBundledCoreVersion(), MacosDaemon::pinnedVersion);
    // The literal makes a change of the pinned core a deliberate one: it has to be repeated here.
    EXPECT_EQ(MacosDaemon::pinnedVersion, QStringLiteral("v1.19.31"));
    EXPECT_EQ(hostBundledCoreVersion(AppPlatform::ios), std::nullopt);
    const TrayPlatformStyle expected{"assets/brand/tray_icon.png", "assets/brand/tray_icon_idle.png", true, true};
    EXPECT_EQ(hostTrayStyle(), expected);
}

} // namespace
