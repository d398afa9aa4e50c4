// The stand-in macOS tools that every platform test runs against: what they answer must hold.

#include "app_test_support/macos_host_fixture.h"
#include "test_support/files.h"

#include "base/process_runner.h"
#include "test_support/async.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <csignal>

namespace tarvel {
namespace {

using test::writeFile;

class MacosStandInTools : public ::testing::Test {
protected:
    ProcessResult run(const QString& tool, const QStringList& args) {
        ProcessRequest request = host.settings().toolRequest(tool, args);
        request.program = test::toolPath(tool);
        return test::await(QProcessRunner().run(request));
    }
    ProcessResult admin(const QString& line) {
        QString escaped = line;
        // Backslashes are escaped before quotes. In the other order the backslash added for a
        // quote would itself be doubled: `a"b` would become `a\\"b`, and the AppleScript string
        // would end at that quote.
        escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
        return run(QStringLiteral("osascript"),
                   {QStringLiteral("-e"), QStringLiteral("do shell script \"") + escaped + QStringLiteral("\" with administrator privileges")});
    }
    test::MacosHostFixture host;
};

TEST_F(MacosStandInTools, AdministratorRunsTheLineOrAnswersTheCancel) {
    // The apostrophe, space and double quotes make the path pass through both layers of quoting:
    // the shell's and AppleScript's.
    const QString target = host.root() + QStringLiteral("/it's a \"dir\"");
    // Inside single quotes the shell has no escape, so each apostrophe closes the string, adds an
    // escaped one and opens it again: `it's` becomes `it'\''s`. The replacement works on a copy
    // because `target` is checked below.
    ProcessResult r = admin(QStringLiteral("mkdir -p '") + QString(target).replace("'", "'\\''") + QStringLiteral("' && echo done"));
    EXPECT_EQ(r.exitCode, 0) << r.standardError.toStdString();
    EXPECT_EQ(r.standardOutput, "done\n");
    EXPECT_TRUE(QFileInfo(target).isDir());

    // A failing command surfaces as osascript's own exit code 1, with the command's error text
    // carried inside the "execution error" line.
    r = admin(QStringLiteral("ls '") + host.root() + QStringLiteral("/missing'"));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.standardError.contains("execution error: ")) << r.standardError.toStdString();
    EXPECT_TRUE(r.standardError.contains("No such file")) << r.standardError.toStdString();

    // With this knob the tool answers like a dismissed password prompt, and the line must not have
    // run at all.
    host.setKnobs({{"osascript", "cancel"}});
    r = admin(QStringLiteral("touch '") + host.root() + QStringLiteral("/never'"));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.standardError.contains("execution error: User canceled. (-128)"));
    EXPECT_FALSE(QFileInfo::exists(host.root() + QStringLiteral("/never")));
}

TEST_F(MacosStandInTools, AdministratorRefusesPathsOutsideTheSystemRoot) {
    // Each refused line begins by touching this file, so its absence proves that the whole line
    // was judged before any part of it ran.
    const QString marker = host.root() + QStringLiteral("/ran");
    // Four ways out of the root: a plain outside path, a path that climbs out through `..`, a
    // command substitution, and a redirection to an outside file.
    for (const QString& line : {QStringLiteral("touch '%1' && cat /etc/hostname"), QStringLiteral("touch '%1' && ls /tmp/../etc"),
                                QStringLiteral("touch '%1' && echo $(id)"), QStringLiteral("touch '%1' > /root/x")}) {
        const ProcessResult r = admin(line.arg(marker));
        EXPECT_EQ(r.exitCode, 1) << line.toStdString();
        EXPECT_TRUE(r.standardError.contains("refuses")) << r.standardError.toStdString();
        EXPECT_FALSE(QFileInfo::exists(marker)) << line.toStdString();
    }
    // The checker and the null device are allowed.
    const ProcessResult ok = admin(QStringLiteral("ls '%1' 2>/dev/null || echo '%2  %1/x' | /usr/bin/shasum -a 256 -c - 2>/dev/null || true")
                                       .arg(host.root(), QString(64, QLatin1Char('0'))));
    EXPECT_EQ(ok.exitCode, 0) << ok.standardError.toStdString();
}

TEST_F(MacosStandInTools, LaunchdStartsAndStopsAJob) {
    const QString plist = host.root() + QStringLiteral("/Library/LaunchDaemons/test.job.plist");
    const QString log = host.root() + QStringLiteral("/job.log");
    // `exec` replaces the shell with `sleep`, so the recorded pid is the long-running process
    // itself and stopping the job leaves no child behind. `%1` is filled with the log path.
    writeFile(plist, QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>Label</key><string>test.job</string>
  <key>ProgramArguments</key>
  <array>
    <string>/bin/sh</string>
    <string>-c</string><string>echo started; exec sleep 30</string>
  </array>
  <key>StandardOutPath</key><string>%1</string>
</dict>
</plist>
)").arg(log).toUtf8());
    ProcessResult r = run(QStringLiteral("launchctl"), {"bootstrap", "system", plist});
    ASSERT_EQ(r.exitCode, 0) << r.standardError.toStdString();
    // Jobs are keyed by domain and label. A missing pid reads as 0 and must stop the test here,
    // because `kill(0, 0)` addresses the caller's own process group and would succeed.
    const auto pid = static_cast<pid_t>(host.jobs()["system/test.job"].value("pid", 0));
    ASSERT_GT(pid, 0);
    // Signal 0 delivers nothing; it only asks whether the process exists.
    EXPECT_EQ(::kill(pid, 0), 0);
    // The job writes its line in its own time after bootstrap returns, so the log is polled, and a
    // file that cannot be opened yet counts as not ready.
    EXPECT_TRUE(test::spinUntil([&] {
        QFile f(log);
        return f.open(QIODevice::ReadOnly) && f.readAll() == "started\n";
    }));

    // A label that is already loaded cannot be loaded again.
    r = run(QStringLiteral("launchctl"), {"bootstrap", "system", plist});
    EXPECT_EQ(r.exitCode, 5);
    EXPECT_TRUE(r.standardError.contains("Bootstrap failed: 5"));

    r = run(QStringLiteral("launchctl"), {"bootout", "system/test.job"});
    EXPECT_EQ(r.exitCode, 0) << r.standardError.toStdString();
    EXPECT_TRUE(host.jobs().empty());
    // The process counts as stopped when its /proc entry is gone or shows state Z, a zombie that
    // has ended but is not yet reaped by its parent. The state letter follows the parenthesis that
    // closes the process name.
    EXPECT_TRUE(test::spinUntil([&] {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        return !stat.open(QIODevice::ReadOnly) || stat.readAll().contains(") Z ");
    }));

    // With the job gone, naming it by property list or by a target in another domain gives the
    // same code 3.
    r = run(QStringLiteral("launchctl"), {"bootout", "system", plist});
    EXPECT_EQ(r.exitCode, 3);
    r = run(QStringLiteral("launchctl"), {"bootout", "gui/501/test.job"});
    EXPECT_EQ(r.exitCode, 3);
    // The log also counts calls that failed: two bootstraps and three bootouts.
    EXPECT_EQ(host.calls(QStringLiteral("launchctl")).size(), 5);
}

TEST_F(MacosStandInTools, ChownRecordsOwners) {
    writeFile(host.root() + QStringLiteral("/a/b/file"), "x");
    // The owner is read from the host's record, not from the file system. Asking for a file two
    // levels down proves that `-R` walks the tree.
    ProcessResult r = run(QStringLiteral("chown"), {"-R", "root:wheel", host.root() + QStringLiteral("/a")});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(host.owners()[(host.root() + QStringLiteral("/a/b/file")).toStdString()], "root:wheel");
    r = run(QStringLiteral("chown"), {"root:wheel", host.root() + QStringLiteral("/nope")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.standardError.contains("No such file or directory"));
}

TEST_F(MacosStandInTools, DnsSettingsChangeWhatEveryReaderAnswers) {
    // One enabled service with a DHCP lease and one disabled service without; neither has manual
    // servers.
    host.setNetwork({{"services",
                      {{{"name", "Wi-Fi"}, {"enabled", true}, {"device", "en0"}, {"manual", Json::array()}, {"dhcp", {"10.0.0.1"}}},
                       {{"name", "Bridge"}, {"enabled", false}, {"device", "bridge0"}, {"manual", Json::array()}, {"dhcp", nullptr}}}}});
    ProcessResult r = run(QStringLiteral("networksetup"), {"-listallnetworkservices"});
    EXPECT_EQ(r.standardOutput, "An asterisk (*) denotes that a network service is disabled.\nWi-Fi\n*Bridge\n");
    r = run(QStringLiteral("networksetup"), {"-getdnsservers", "Wi-Fi"});
    // An empty manual list is answered with a sentence and exit code 0, not with the DHCP address,
    // so a reader has to tell this text from a list of servers.
    EXPECT_EQ(r.standardOutput, "There aren't any DNS Servers set on Wi-Fi.\n");
    // scutil shows the resolver in effect: the leased address while no manual server is set, and
    // the manual ones in their given order after the set below.
    EXPECT_TRUE(run(QStringLiteral("scutil"), {"--dns"}).standardOutput.contains("resolver #1\n  search domain[0] : lan\n  nameserver[0] : 10.0.0.1\n"));

    EXPECT_EQ(run(QStringLiteral("networksetup"), {"-setdnsservers", "Wi-Fi", "127.0.0.1", "::1"}).exitCode, 0);
    EXPECT_EQ(run(QStringLiteral("networksetup"), {"-getdnsservers", "Wi-Fi"}).standardOutput, "127.0.0.1\n::1\n");
    EXPECT_TRUE(run(QStringLiteral("scutil"), {"--dns"}).standardOutput.contains("  nameserver[0] : 127.0.0.1\n  nameserver[1] : ::1\n"));
    // The DHCP lease does not change with manual servers.
    EXPECT_TRUE(run(QStringLiteral("ipconfig"), {"getpacket", "en0"}).standardOutput.contains("domain_name_server (ip_mult): {10.0.0.1}\n"));
    // The disabled service has no lease, so its device is not listed and asking for its packet
    // fails.
    EXPECT_EQ(run(QStringLiteral("ipconfig"), {"getiflist"}).standardOutput, "en0\n");
    EXPECT_EQ(run(QStringLiteral("ipconfig"), {"getpacket", "bridge0"}).exitCode, 1);

    // `empty` is the keyword that clears the manual list, not an address.
    EXPECT_EQ(run(QStringLiteral("networksetup"), {"-setdnsservers", "Wi-Fi", "empty"}).exitCode, 0);
    EXPECT_TRUE(host.manualServers(QStringLiteral("Wi-Fi")).isEmpty());
    EXPECT_EQ(run(QStringLiteral("networksetup"), {"-setdnsservers", "Nope", "1.1.1.1"}).exitCode, 4);
    EXPECT_NE(run(QStringLiteral("networksetup"), {"-setdnsservers", "Wi-Fi", "not-an-ip"}).exitCode, 0);

    // `ignoreSet` makes the set below report success and change nothing, so the list stays empty
    // as the clear above left it. `scutilWinner` puts another address in front of what scutil
    // reports.
    host.setKnobs({{"ignoreSet", {"Wi-Fi"}}, {"scutilWinner", "192.0.2.7"}});
    EXPECT_EQ(run(QStringLiteral("networksetup"), {"-setdnsservers", "Wi-Fi", "127.0.0.1"}).exitCode, 0);
    EXPECT_TRUE(host.manualServers(QStringLiteral("Wi-Fi")).isEmpty());
    EXPECT_TRUE(run(QStringLiteral("scutil"), {"--dns"}).standardOutput.contains("resolver #1\n  search domain[0] : lan\n  nameserver[0] : 192.0.2.7\n"));

    // The last argument limits the failure to one call: the first read gets exit code 1 and
    // "boom", and the same read right after succeeds.
    host.addFailure(QStringLiteral("networksetup"), {"-getdnsservers", "Wi-Fi"}, 1, {}, QStringLiteral("boom"), 1);
    r = run(QStringLiteral("networksetup"), {"-getdnsservers", "Wi-Fi"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.standardError, "boom");
    EXPECT_EQ(run(QStringLiteral("networksetup"), {"-getdnsservers", "Wi-Fi"}).exitCode, 0);
}

TEST_F(MacosStandInTools, PlutilReadsXmlAndBinaryPropertyLists) {
    const QString xml = host.root() + QStringLiteral("/Info.plist");
    // The value holds an XML entity, so the tool must decode `App&amp;Icon` to `App&Icon` instead
    // of copying the raw text.
    writeFile(xml, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                   "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\"><dict>"
                   "<key>CFBundleName</key><string>X</string><key>CFBundleIconFile</key><string>App&amp;Icon</string>"
                   "</dict></plist>\n");
    ProcessResult r = run(QStringLiteral("plutil"), {"-extract", "CFBundleIconFile", "raw", "-o", "-", xml});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.standardOutput, "App&Icon\n");

    // bplist00: dict {CFBundleIconFile: "AppIcon"}; objects at 8, 11, 30; offset table at 38.
    QByteArray bin("bplist00");
    bin += QByteArray::fromHex("d10102");
    bin += QByteArray("\x5f\x10\x10", 3) + "CFBundleIconFile";
    bin += QByteArray("\x57") + "AppIcon";
    // The offsets depend on the lengths of all parts before them: 8 header bytes plus 3 put the
    // key at 11, its 3 + 16 bytes put the value at 30, and 1 + 7 more put this table at 38.
    // Changing either string means changing these bytes and the trailer.
    bin += QByteArray::fromHex("080b1e");
    bin += QByteArray::fromHex("000000000000" "01" "01" "0000000000000003" "0000000000000000" "0000000000000026");
    const QString binPath = host.root() + QStringLiteral("/bin.plist");
    writeFile(binPath, bin);
    r = run(QStringLiteral("plutil"), {"-extract", "CFBundleIconFile", "raw", "-o", "-", binPath});
    EXPECT_EQ(r.exitCode, 0) << r.standardError.toStdString();
    EXPECT_EQ(r.standardOutput, "AppIcon\n");

    r = run(QStringLiteral("plutil"), {"-extract", "Missing", "raw", "-o", "-", binPath});
    EXPECT_EQ(r.exitCode, 1);
    // The header still announces a binary list but nothing valid follows, so the tool has to fail
    // cleanly with code 1, as it does for a missing key.
    writeFile(binPath, "bplist00garbage");
    EXPECT_EQ(run(QStringLiteral("plutil"), {"-extract", "CFBundleIconFile", "raw", "-o", "-", binPath}).exitCode, 1);
}

TEST_F(MacosStandInTools, SysctlAndIdAnswerTheirKnobs) {
    EXPECT_EQ(run(QStringLiteral("sysctl"), {"-n", "hw.model"}).standardOutput, "MacBookPro18,3\n");
    // The knob's text is printed as given and the tool adds its own newline, hence two newlines in
    // the answer below.
    host.setKnobs({{"hwModel", "Mac14,2\n"}, {"uid", "501"}});
    EXPECT_EQ(run(QStringLiteral("sysctl"), {"-n", "hw.model"}).standardOutput, "Mac14,2\n\n");
    EXPECT_EQ(run(QStringLiteral("id"), {"-u"}).standardOutput, "501\n");
    EXPECT_EQ(run(QStringLiteral("sysctl"), {"-n", "kern.nope"}).exitCode, 1);
}

} // namespace
} // namespace tarvel
