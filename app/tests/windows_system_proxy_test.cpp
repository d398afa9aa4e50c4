/*
 * Checks how saved proxy settings are given back, using a scripted PowerShell and a real backup
 * file in a temporary folder, so nothing reaches the system's own settings. A test places the
 * backup if it wants one, sets how the fake answers, awaits release() or repairIfStale(), then
 * looks at the decoded plans, the log lines and whether the backup file is still there. The backup
 * has to be written before the call, since its content decides whether PowerShell runs at all. The
 * tests at the end need no fixture: they pin the JSON and text forms of the settings and the
 * quoting of PowerShell strings.
 */
#include "platform/other_hosts/windows_system_proxy.h"

#include "test_support/async.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <vector>

using namespace tarvel;

namespace {

// A scripted PowerShell: answers the read script with `current` (or fails), the write script with
// `writeOk`, and keeps every plan it was asked to apply.
struct FakePowerShell {
    // With no value the read script exits with 1 and prints nothing; otherwise this JSON text is
    // its whole output.
    std::optional<QString> current;
    bool writeOk = true;
    int reads = 0;
    std::vector<Json> plans;

    // The lambda holds `this`, so the fake must stay at its address for as long as the runner may
    // be called.
    std::shared_ptr<ProcessRunner> runner() {
        return std::make_shared<ScriptedProcessRunner>([this](const ProcessRequest& r) {
            // These are EXPECT checks because ASSERT returns without a value, which a lambda that
            // returns a result does not allow.
            EXPECT_EQ(r.program, QStringLiteral("powershell"));
            EXPECT_EQ(r.arguments.mid(0, 3), (QStringList{"-NoProfile", "-NonInteractive", "-Command"}));
            const QString script = r.arguments.value(3);
            ProcessResult result;
            result.started = true;
            // A write script is told from a read script by the Base64 literal it carries. A script
            // without one counts as a read.
            static const QRegularExpression planPattern(QStringLiteral("FromBase64String\\('([^']*)'\\)"));
            const auto m = planPattern.match(script);
            if (m.hasMatch()) {
                // The plan is kept before the outcome is chosen, so a refused write still shows up
                // in `plans`.
                plans.push_back(Json::parse(QByteArray::fromBase64(m.captured(1).toLatin1()).toStdString()));
                result.exitCode = writeOk ? 0 : 1;
                result.standardOutput = writeOk ? "OK\n" : "ERR Access denied\n";
            } else {
                ++reads;
                result.exitCode = current ? 0 : 1;
                result.standardOutput = current ? current->toUtf8() : QByteArray();
            }
            return result;
        });
    }
};

// Member order matters: `proxy` is declared last and so destroyed first, while the folder, the
// shell and the log list its callbacks refer to still exist.
struct Fixture {
    QTemporaryDir dir;
    FakePowerShell shell;
    std::vector<QString> logs;
    std::unique_ptr<WindowsSystemProxy> proxy;

    Fixture() {
        proxy = std::make_unique<WindowsSystemProxy>(backupPath(), LogonRepairEntry{}, shell.runner(),
                                                     [this](const QString& l) { logs.push_back(l); });
    }
    QString backupPath() const { return dir.filePath(QStringLiteral("proxy_backup.json")); }
    void writeBackup(const char* json) {
        // The file is closed, and so flushed, when `f` leaves scope, which puts the full content
        // on disk before the proxy reads it. A failed ASSERT here leaves only this helper, not the
        // calling test.
        QFile f(backupPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(json);
    }
};

// "ours" is compared with the server currently set; the other three fields are what goes back.
const char* kBackup =
    R"({"enable":0,"server":"corp:8080","bypass":"<local>","ours":"127.0.0.1:7897"})";

} // namespace

// Without a backup there is nothing to compare or restore, so PowerShell is not started for either
// script.
TEST(WindowsSystemProxy, ReleaseWithoutBackupOnlyClearsTheFlags) {
    Fixture f;
    test::await(f.proxy->release());
    EXPECT_EQ(f.shell.reads, 0);
    EXPECT_TRUE(f.shell.plans.empty());
    EXPECT_EQ(f.proxy->takenOver().latest(), false);
    EXPECT_TRUE(f.logs.empty());
}

TEST(WindowsSystemProxy, ReleaseWritesBackOnlyWhileTheProxyIsStillOurs) {
    struct Case {
        const char* name;
        std::optional<QString> current;
        bool writesSaved;
    };
    const std::vector<Case> cases = {
        {"still ours", QStringLiteral(R"({"enable":1,"server":"127.0.0.1:7897"})"), true},
        {"read failed", std::nullopt, true},
        {"turned off since", QStringLiteral(R"({"enable":0,"server":"127.0.0.1:7897"})"), false},
        {"another server", QStringLiteral(R"({"enable":1,"server":"other:3128"})"), false},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.writeBackup(kBackup);
        f.shell.current = c.current;
        test::await(f.proxy->release());
        // One plan is expected even when no values are written, because the same plan removes the
        // repair entry. ASSERT guards the index below.
        ASSERT_EQ(f.shell.plans.size(), 1u) << c.name;
        const Json& plan = f.shell.plans[0];
        EXPECT_EQ(plan["key"], "HKCU:\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings");
        EXPECT_TRUE(plan["repair"]["data"].is_null()) << c.name; // every hand-back removes the repair entry
        EXPECT_TRUE(plan["flags"].is_null()) << c.name;          // no automatic settings saved
        if (c.writesSaved) {
            // Comparing the dumped text pins the order of the entries and of their keys along with
            // the data.
            EXPECT_EQ(plan["values"].dump(),
                      R"([{"name":"ProxyEnable","kind":"dword","data":0},{"name":"ProxyServer","kind":"string","data":"corp:8080"},{"name":"ProxyOverride","kind":"string","data":"<local>"}])")
                << c.name;
            EXPECT_EQ(f.logs, (std::vector<QString>{"[proxy] the system proxy is back as it was"})) << c.name;
        } else {
            EXPECT_TRUE(plan["values"].empty()) << c.name;
            EXPECT_EQ(f.logs, (std::vector<QString>{
                                  "[proxy] the system proxy was changed after this app lost it — leaving that change in place"}))
                << c.name;
        }
        // The backup goes in both outcomes: leaving a foreign change in place also settles the
        // matter, so a later launch must not try again.
        EXPECT_FALSE(QFile::exists(f.backupPath())) << c.name;
    }
}

// Runs three repairs on one fixture: a refused write keeps the backup, the next one succeeds and
// deletes it, and the last finds none and stays silent.
TEST(WindowsSystemProxy, AFailedWriteKeepsTheBackupAndRepairIfStaleTriesAgain) {
    Fixture f;
    // The "pac", "detect" and "script" keys add automatic settings, which give the plan a fourth
    // value and non-null flags.
    f.writeBackup(R"({"enable":1,"server":null,"bypass":null,"pac":"http://wpad/x.pac","detect":true,"script":null})");
    f.shell.writeOk = false;
    f.proxy->takenOver(); // flags stay as they were
    test::await(f.proxy->repairIfStale());
    EXPECT_EQ(f.logs, (std::vector<QString>{
                          "[proxy] a previous session left the system proxy taken over — giving it back",
                          "[proxy] could not restore the system proxy — the backup stays for the next launch"}));
    EXPECT_TRUE(QFile::exists(f.backupPath()));
    ASSERT_EQ(f.shell.plans.size(), 1u);
    // No "ours": nothing to compare, so the saved values go back, a null server removing the value.
    EXPECT_EQ(f.shell.reads, 0);
    // Index 1 is the proxy server, after the enable flag; index 3 follows the bypass list.
    EXPECT_EQ(f.shell.plans[0]["values"][1]["data"], nullptr);
    EXPECT_EQ(f.shell.plans[0]["values"][3]["name"], "AutoConfigURL");
    EXPECT_EQ(f.shell.plans[0]["flags"].dump(), R"({"detect":true,"script":null})");

    // The backup isn't written again here: the second attempt relies on the one the failed write
    // left behind.
    f.shell.writeOk = true;
    f.logs.clear();
    test::await(f.proxy->repairIfStale());
    EXPECT_FALSE(QFile::exists(f.backupPath()));
    EXPECT_EQ(f.logs.back(), QStringLiteral("[proxy] the system proxy is back as it was"));

    f.logs.clear();
    test::await(f.proxy->repairIfStale()); // nothing left to repair
    EXPECT_TRUE(f.logs.empty());
}

// The last two contents are valid JSON but not objects, so parsing alone is not enough to accept a
// backup.
TEST(WindowsSystemProxy, UnreadableBackupsReadAsNone) {
    for (const char* content : {"", "not json", "[1,2]", "\"text\""}) {
        Fixture f;
        f.writeBackup(content);
        EXPECT_FALSE(f.proxy->readBackup().has_value()) << content;
    }
}

TEST(SystemProxySettings, JsonFormsAndParsing) {
    struct Case {
        const char* json;
        // No value means the text must be rejected as a whole; a damaged field inside an object
        // only makes that field null.
        std::optional<QString> expectedText;
    };
    // Fractions are cut toward zero: 1.9 gives 1 and -1.5 gives -1. A wrong type reads as null, as
    // with bypass 7 or enable "1". The "pac" key creates the automatic settings even when it is
    // null, "perUser" 0 means machine-wide, and empty names between commas are dropped, so
    // "HTTP_PROXY,,ALL_PROXY" gives two.
    const std::vector<Case> cases = {
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"nope", std::nullopt},
        {"[]", std::nullopt},
        {R"({})", QStringLiteral("SystemProxySettings(enable: null, server: null, bypass: null, auto: null, machineWide: false, environment: [])")},
        {R"({"enable":1.9,"server":"a:1","bypass":7,"pac":null,"perUser":0,"envProxy":"HTTP_PROXY,,ALL_PROXY"})",
         QStringLiteral("SystemProxySettings(enable: 1, server: a:1, bypass: null, auto: AutoProxySettings(script: null, detect: null, useScript: null), machineWide: true, environment: [HTTP_PROXY, ALL_PROXY])")},
        // A damaged backup: numbers past what a 64-bit integer holds read as none.
        {R"({"enable":1e300})", QStringLiteral("SystemProxySettings(enable: null, server: null, bypass: null, auto: null, machineWide: false, environment: [])")},
        {R"({"enable":-9.3e18})", QStringLiteral("SystemProxySettings(enable: null, server: null, bypass: null, auto: null, machineWide: false, environment: [])")},
        {R"({"enable":18446744073709551615})", QStringLiteral("SystemProxySettings(enable: null, server: null, bypass: null, auto: null, machineWide: false, environment: [])")},
        {R"({"enable":-1.5})", QStringLiteral("SystemProxySettings(enable: -1, server: null, bypass: null, auto: null, machineWide: false, environment: [])")},
        {R"({"enable":9223372036854775807})", QStringLiteral("SystemProxySettings(enable: 9223372036854775807, server: null, bypass: null, auto: null, machineWide: false, environment: [])")},
        {R"({"enable":"1","pac":"http://p","detect":false,"script":true,"perUser":1,"envProxy":5})",
         QStringLiteral("SystemProxySettings(enable: null, server: null, bypass: null, auto: AutoProxySettings(script: http://p, detect: false, useScript: true), machineWide: false, environment: [])")},
    };
    for (const auto& c : cases) {
        const auto parsed = parseProxySettings(QString::fromUtf8(c.json));
        if (!c.expectedText) {
            EXPECT_FALSE(parsed.has_value()) << c.json;
            continue;
        }
        ASSERT_TRUE(parsed.has_value()) << c.json;
        EXPECT_EQ(parsed->toString(), *c.expectedText) << c.json;
    }
    // Without automatic settings their three keys are left out; once set, an absent member is
    // written as null. That difference lets the round trip below restore an equal object.
    SystemProxySettings s;
    s.enable = 1;
    s.server = QStringLiteral("127.0.0.1:7897");
    EXPECT_EQ(s.toJson().dump(), R"({"enable":1,"server":"127.0.0.1:7897","bypass":null})");
    EXPECT_TRUE(s.pointsAt(QStringLiteral("127.0.0.1:7897")));
    s.autoSettings = AutoProxySettings{QStringLiteral("http://p"), true, std::nullopt};
    EXPECT_EQ(s.toJson().dump(), R"({"enable":1,"server":"127.0.0.1:7897","bypass":null,"pac":"http://p","detect":true,"script":null})");
    EXPECT_EQ(SystemProxySettings::fromJson(s.toJson()), s);
}

// PowerShell also accepts the curly quotes U+2018 to U+201B as single quotes, so one left
// undoubled would end the string early. Backslashes stay as they are, since a single-quoted string
// has no backslash escapes.
TEST(SystemProxySettings, PowerShellQuotingDoublesEveryKindOfSingleQuote) {
    EXPECT_EQ(powerShellSingleQuoted(QStringLiteral("C:\\Program Files\\App")), QStringLiteral("C:\\Program Files\\App"));
    EXPECT_EQ(powerShellSingleQuoted(QStringLiteral("it's")), QStringLiteral("it''s"));
    EXPECT_EQ(powerShellSingleQuoted(QString::fromUtf8("a\u2018b\u2019c\u201Ad\u201Be")),
              QString::fromUtf8("a\u2018\u2018b\u2019\u2019c\u201A\u201Ad\u201B\u201Be"));
}
