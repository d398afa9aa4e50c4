// The daemon installer's pure parts: texts, command lines, version parsing.

#include "platform/macos_daemon.h"

#include "base/yaml_json.h"

#include "test_support/async.h"
#include "vpn_engine/engine_exception.h"

#include <QCryptographicHash>
#include <gtest/gtest.h>

namespace tarvel {
namespace {

// Starts from the macOS defaults and replaces just the root and the home, so ports, labels and
// folder names keep their default values in these tests. A root is put in front of the system
// paths; an empty one leaves them starting at /Library.
MacosPlatformSettings settingsWithRoot(const QString& root) {
    MacosPlatformSettings s = MacosPlatformSettings::macosDefaults();
    s.systemRoot = root;
    s.home = QStringLiteral("/Users/u");
    return s;
}

TEST(MacosDaemon, PathsAreMacosOwnWithAnEmptyRoot) {
    const MacosDaemon d({}, settingsWithRoot({}));
    EXPECT_EQ(d.plistPath(), QStringLiteral("/Library/LaunchDaemons/app.tarvel.client.helper.plist"));
    EXPECT_EQ(d.systemDir(), QStringLiteral("/Library/Application Support/app.tarvel.client"));
    EXPECT_EQ(d.coreExecutable(), QStringLiteral("/Library/Application Support/app.tarvel.client/core/mihomo-darwin"));
    EXPECT_EQ(d.bootstrapPath(), QStringLiteral("/Library/Application Support/app.tarvel.client/core/bootstrap.yaml"));
    EXPECT_EQ(d.coreLogPath(), QStringLiteral("/Library/Application Support/app.tarvel.client/core/core.log"));
    // This path hangs off the home and not the system root, which is why the helper above sets a
    // fixed home.
    EXPECT_EQ(d.legacyUserCoreDir(), QStringLiteral("/Users/u/Library/Application Support/app.tarvel.client/core"));
    // The archive name carries the same version, v1.19.31, that the version probe test below
    // treats as pinned, so the two change together.
    EXPECT_EQ(MacosDaemon::archiveName(), QStringLiteral("mihomo-darwin-amd64-v1.19.31.gz"));
}

TEST(MacosDaemon, BootstrapConfigurationIsCompactJsonInOrder) {
    const MacosDaemon d({}, settingsWithRoot({}));
    // Comparing the whole text, not parsed JSON, pins the key order and the absence of spaces as
    // well. The quote inside the secret must come out as \" or it would end the JSON string early.
    EXPECT_EQ(d.bootstrapConfig(QStringLiteral("s3\"cr")),
              QStringLiteral(R"({"mixed-port":7897,"mode":"rule","log-level":"warning","external-controller":"127.0.0.1:9188",)"
                             R"("secret":"s3\"cr","allow-lan":false,"tun":{"enable":false,"stack":"gvisor"},"proxies":[],)"
                             R"("proxy-groups":[],"rules":["MATCH,DIRECT"]})"));

    // Each port has its own place: 17897 must land in mixed-port and 19188 behind the controller's
    // loopback address. Both sit at the front of the text, so comparing the prefix is enough.
    MacosPlatformSettings moved = settingsWithRoot({});
    moved.controllerPort = 19188;
    moved.mixedPort = 17897;
    EXPECT_TRUE(MacosDaemon({}, moved).bootstrapConfig(QStringLiteral("s")).startsWith(
        QStringLiteral(R"({"mixed-port":17897,"mode":"rule","log-level":"warning","external-controller":"127.0.0.1:19188",)")));
}

TEST(MacosDaemon, PropertyListEscapesItsStrings) {
    // The root holds the five characters XML has entities for. The ampersand must not be replaced
    // after the others, or the & of a fresh &lt; would be escaped again into &amp;lt;.
    const MacosDaemon d({}, settingsWithRoot(QStringLiteral("/v/a&b<c>'\"")));
    const QString core = QStringLiteral("/v/a&amp;b&lt;c&gt;&apos;&quot;/Library/Application Support/app.tarvel.client/core");
    // One arg() call fills every %1, so the executable, the working directory, the bootstrap file
    // and both log paths share the same escaped core directory.
    const QString expected =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                       "<plist version=\"1.0\">\n<dict>\n"
                       "  <key>Label</key><string>app.tarvel.client.helper</string>\n"
                       "  <key>ProgramArguments</key><array>\n"
                       "    <string>%1/mihomo-darwin</string>\n"
                       "    <string>-d</string><string>%1</string>\n"
                       "    <string>-f</string><string>%1/bootstrap.yaml</string>\n"
                       "  </array>\n"
                       "  <key>KeepAlive</key><true/>\n"
                       "  <key>RunAtLoad</key><true/>\n"
                       "  <key>StandardErrorPath</key><string>%1/core.log</string>\n"
                       "  <key>StandardOutPath</key><string>%1/core.log</string>\n"
                       "</dict>\n</plist>\n")
            .arg(core);
    EXPECT_EQ(d.plistXml(), expected);
    // A freshly written plist has to count as current even when its paths needed escaping. The
    // check must therefore look for the escaped paths; searching for the raw ones would report
    // this plist as outdated.
    EXPECT_FALSE(d.helperPlistIsOutdated(d.plistXml()));
}

TEST(MacosDaemon, PropertyListOutdatedUnlessItNamesBothPaths) {
    const MacosDaemon d({}, settingsWithRoot({}));
    // The fragments are whole string elements, because the check looks for the path together with
    // its tags.
    const QString exe = QStringLiteral("<string>") + d.coreExecutable() + QStringLiteral("</string>");
    const QString boot = QStringLiteral("<string>") + d.bootstrapPath() + QStringLiteral("</string>");
    EXPECT_FALSE(d.helperPlistIsOutdated(exe + boot));
    EXPECT_TRUE(d.helperPlistIsOutdated(exe));
    EXPECT_TRUE(d.helperPlistIsOutdated(boot));
    // One space after the opening tag is enough to make the plist outdated: the element must match
    // exactly, and finding the path somewhere inside it does not count.
    EXPECT_TRUE(d.helperPlistIsOutdated(QStringLiteral("<string> ") + d.coreExecutable() + QStringLiteral("</string>") + boot));
    EXPECT_TRUE(d.helperPlistIsOutdated({}));
}

TEST(MacosDaemon, InstallAndRemovalLines) {
    // A root holding a space, a single quote, a backslash and a double quote.
    const MacosDaemon d({}, settingsWithRoot(QStringLiteral(R"(/v/x y'z\w"q)")));
    // Three different fill letters tie each digest to its file: a for the executable, b for the
    // bootstrap configuration, c for the plist. Swapped digests would show up in the expected
    // lines.
    const StagedDigests digests{QString(64, QLatin1Char('a')), QString(64, QLatin1Char('b')), QString(64, QLatin1Char('c'))};
    // The closing quote is left off on purpose, so that either .incoming' or a plain ' can be
    // appended. The root's single quote becomes '\'' (close, escaped quote, reopen), while the
    // backslash and the double quote stay as they are inside single quotes.
    const QString sys = QStringLiteral(R"('/v/x y'\''z\w"q/Library/Application Support/app.tarvel.client)");
    const QString plist = QStringLiteral(R"('/v/x y'\''z\w"q/Library/LaunchDaemons/app.tarvel.client.helper.plist')");
    const QString coreDir = QStringLiteral(R"('/v/x y'\''z\w"q/Library/Application Support/app.tarvel.client/core')");
    const QString exe = QStringLiteral(R"('/v/x y'\''z\w"q/Library/Application Support/app.tarvel.client/core/mihomo-darwin')");
    const QString boot = QStringLiteral(R"('/v/x y'\''z\w"q/Library/Application Support/app.tarvel.client/core/bootstrap.yaml')");
    // The staging directory is a sibling of the system directory, not a child, so it survives the
    // rm -rf of the old installation and its files can still be moved in afterwards.
    const QString in = sys + QStringLiteral(".incoming'");
    // The checksum lines below use mid(1) to drop the opening quote, because digest, two spaces
    // and path form a single quoted argument: '/v/x... turns into 'aaa...  /v/x... there.
    const QString newExe = sys + QStringLiteral(".incoming/mihomo-darwin'");
    const QString newBoot = sys + QStringLiteral(".incoming/bootstrap.yaml'");
    const QString newPlist = sys + QStringLiteral(".incoming/app.tarvel.client.helper.plist'");
    // Everything is copied and checked before the running daemon is stopped or deleted.
    const QStringList expected = {
        QStringLiteral("rm -rf ") + in,
        QStringLiteral("mkdir -p ") + in,
        QStringLiteral("chown root:wheel ") + in,
        QStringLiteral("chmod 700 ") + in,
        QStringLiteral("cp '/tmp/st/mihomo-darwin' ") + newExe,
        QStringLiteral("cp '/tmp/st/bootstrap.yaml' ") + newBoot,
        QStringLiteral("cp '/tmp/st/app.tarvel.client.helper.plist' ") + newPlist,
        QStringLiteral("chown root:wheel ") + newExe + QLatin1Char(' ') + newBoot + QLatin1Char(' ') + newPlist,
        QStringLiteral("chmod 755 ") + newExe,
        QStringLiteral("chmod 600 ") + newBoot,
        QStringLiteral("chmod 644 ") + newPlist,
        QStringLiteral("printf '%s\\n' '") + QString(64, QLatin1Char('a')) + QStringLiteral("  ") + newExe.mid(1) +
            QStringLiteral(" | /usr/bin/shasum -a 256 -c -"),
        QStringLiteral("printf '%s\\n' '") + QString(64, QLatin1Char('b')) + QStringLiteral("  ") + newBoot.mid(1) +
            QStringLiteral(" | /usr/bin/shasum -a 256 -c -"),
        QStringLiteral("printf '%s\\n' '") + QString(64, QLatin1Char('c')) + QStringLiteral("  ") + newPlist.mid(1) +
            QStringLiteral(" | /usr/bin/shasum -a 256 -c -"),
        QStringLiteral("(launchctl bootout system ") + plist + QStringLiteral(" 2>/dev/null || true)"),
        QStringLiteral("rm -f ") + plist,
        QStringLiteral("rm -rf ") + sys + QStringLiteral("'"),
        QStringLiteral("mkdir -p ") + coreDir,
        QStringLiteral("mv ") + newExe + QLatin1Char(' ') + exe,
        QStringLiteral("mv ") + newBoot + QLatin1Char(' ') + boot,
        QStringLiteral("chown -R root:wheel ") + sys + QStringLiteral("'"),
        QStringLiteral("chmod 755 ") + sys + QStringLiteral("' ") + coreDir,
        QStringLiteral("mv ") + newPlist + QLatin1Char(' ') + plist,
        QStringLiteral("chown root:wheel ") + plist,
        QStringLiteral("rm -rf ") + in,
        QStringLiteral("launchctl bootstrap system ") + plist,
    };
    // The digests are checked on the copies in the root-owned directory with mode 700, not on the
    // files in /tmp/st, so what was hashed is what gets moved into place. The parentheses around
    // bootout keep its "|| true" to that command alone: a daemon that is not loaded is tolerated,
    // while a failed copy or checksum is not hidden.
    const QStringList commands = d.installCommands(QStringLiteral("/tmp/st"), digests);
    // The sizes must agree before the loop, since it indexes the expected list by the position in
    // the actual one.
    ASSERT_EQ(commands.size(), expected.size());
    for (qsizetype i = 0; i < commands.size(); ++i) {
        EXPECT_EQ(commands[i], expected[i]) << "command " << i + 1;
    }
    // Bootout stands first here, so there is no earlier failure for "|| true" to hide and it needs
    // no parentheses. Removal also clears the staging directory, which an install stopped half way
    // leaves behind.
    EXPECT_EQ(d.uninstallCommands(),
              (QStringList{QStringLiteral("launchctl bootout system ") + plist + QStringLiteral(" 2>/dev/null || true"),
                           QStringLiteral("rm -f ") + plist, QStringLiteral("rm -rf ") + sys + QStringLiteral("'"),
                           QStringLiteral("rm -rf ") + in}));
}

TEST(MacosDaemon, QuotingForTheShellAndForAppleScript) {
    // Nothing can be escaped inside single quotes, so the quote is closed, a bare \' is added and
    // the quoting starts again.
    EXPECT_EQ(MacosDaemon::shellQuote(QStringLiteral("it's")), QStringLiteral(R"('it'\''s')"));
    EXPECT_EQ(MacosDaemon::shellQuote(QStringLiteral(R"(a\b"c)")), QStringLiteral(R"('a\b"c')"));
    // Ordinary lines come out unchanged; a backslash and a double quote cannot end the literal.
    EXPECT_EQ(MacosDaemon::appleScriptFor(QStringLiteral("rm -f '/a b' 2>/dev/null || true")),
              QStringLiteral("do shell script \"rm -f '/a b' 2>/dev/null || true\" with administrator privileges"));
    // The backslash has to be doubled as well as the quote escaped: \" becomes \\\". Escaping the
    // quote alone would give \\", which AppleScript reads as one backslash followed by the end of
    // the literal.
    EXPECT_EQ(MacosDaemon::appleScriptFor(QStringLiteral(R"(rm '/x\" & do shell script "id')")),
              QStringLiteral(R"(do shell script "rm '/x\\\" & do shell script \"id'" with administrator privileges)"));
}

TEST(MacosDaemon, CoreStateFromTheVersionProbe) {
    struct Case {
        int exit;
        const char* output;
        CoreState state;
    };
    // The exit code is looked at first: 1 is unusable even when the text names the pinned version.
    // After that the first version word decides, so v1.18.0 is stale although v1.19.31 follows it,
    // and v1.19.310 is stale because the whole word is compared, not a prefix. Output without a
    // version word is unusable.
    const Case cases[] = {
        {0, "Mihomo Meta v1.19.31 darwin amd64 with go1.24\n", CoreState::pinned},
        {0, "Mihomo Meta v1.18.0 darwin amd64 (v1.19.31 later)\n", CoreState::stale},
        {0, "v1.19.310\n", CoreState::stale},
        {1, "Mihomo Meta v1.19.31\n", CoreState::unusable},
        {-1, "", CoreState::unusable},
        {0, "Mihomo Meta alpha-1234\n", CoreState::unusable},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MacosDaemon::coreStateFrom(c.exit, QString::fromUtf8(c.output)), c.state) << c.output;
    }
    EXPECT_EQ(toString(CoreState::pinned), QStringLiteral("CoreState.pinned"));
    // None of the probe cases above yields this state; here it is checked for its text alone.
    EXPECT_EQ(toString(CoreState::missing), QStringLiteral("CoreState.missing"));
}

TEST(MacosDaemon, VersionWordNeedsWordBoundaries) {
    // A parenthesis or a space may touch the version, a letter may not, so both xv1.2.3 and
    // v1.2.3a are refused. The word needs a lower-case v and three numbers, and with several
    // matches the first one wins.
    const std::pair<const char*, std::optional<QString>> cases[] = {
        {"Mihomo v1.19.31", QStringLiteral("v1.19.31")},
        {"(v2.0.10)", QStringLiteral("v2.0.10")},
        {"first v1.2.3 then v1.19.31", QStringLiteral("v1.2.3")},
        {"xv1.2.3 and nothing else", std::nullopt},
        {"v1.2.3a", std::nullopt},
        {"v1.2", std::nullopt},
        {"V1.2.3", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, version] : cases) {
        EXPECT_EQ(MacosDaemon::parseCoreVersion(QString::fromUtf8(text)), version) << text;
    }
}

TEST(MacosDaemon, VerifyCoreBytesAgainstThePinnedDigest) {
    const QByteArray bytes("core bytes");
    const QString digest = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    EXPECT_NO_THROW(MacosDaemon::verifyCoreBytes(bytes, digest));
    // A missing digest must fail just like a wrong one. If it passed, a core for an architecture
    // without a table entry would be accepted unchecked.
    for (const std::optional<QString>& expected : {std::optional<QString>(), std::optional<QString>(QString(64, QLatin1Char('0')))}) {
        try {
            MacosDaemon::verifyCoreBytes(bytes, expected);
            // Reached when nothing was thrown; without it, a check that accepted the bytes would
            // pass the test silently.
            ADD_FAILURE() << "verified";
        } catch (const EngineException& e) {
            EXPECT_EQ(e.code(), QStringLiteral("core_integrity_failed"));
            // The failure comes from comparing bytes, not from a server's answer, so no HTTP
            // status goes with it.
            EXPECT_FALSE(e.httpStatus());
        }
    }
    // The table is compared in lower case and only as 64 hexadecimal digits.
    const MacosDaemon d({}, settingsWithRoot({}), nullptr, {{"amd64", digest.toUpper()}, {"arm64", "not-a-digest"}});
    // The upper-case entry comes back in lower case, the form toHex() produces, so it can be
    // compared directly with a computed digest.
    EXPECT_EQ(d.expectedCoreDigest(QStringLiteral("amd64")), digest);
    // A malformed entry gives the same empty result as the unlisted x86 below, and verifyCoreBytes
    // refuses an empty digest.
    EXPECT_EQ(d.expectedCoreDigest(QStringLiteral("arm64")), std::nullopt);
    EXPECT_EQ(d.expectedCoreDigest(QStringLiteral("x86")), std::nullopt);
}

// Runs a profile through sessionConfig with a fixed secret and two upstream servers, then parses
// the result, which also proves that it is valid JSON. Without a list for the logs an empty Log is
// passed. An exception from sessionConfig reaches the caller.
Json sessionOf(const MacosDaemon& d, const char* yaml, QStringList* logs = nullptr) {
    const QString text = d.sessionConfig(QString::fromUtf8(yaml), QStringLiteral("sek"), {QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.2")},
                                         logs ? MacosDaemon::Log([logs](const QString& l) { *logs << l; }) : MacosDaemon::Log());
    return Json::parse(text.toStdString());
}

TEST(MacosDaemon, SessionConfigurationTurnsTunOnAndListensOnLoopback) {
    const MacosDaemon d({}, settingsWithRoot({}));
    // The expected TUN block is the same whatever the profile brings, so the cases below all
    // compare against this one value.
    const Json sixKeys = Json::parse(R"({"enable":true,"stack":"gvisor","auto-route":true,"auto-detect-interface":true,)"
                                     R"("dns-hijack":["any:53"],"inet6-address":["fdfe:dcba:9876::1/126"]})");

    // No DNS of its own: the fake-IP block on 127.0.0.1:53 with the upstream servers.
    Json c = sessionOf(d, "proxies: [{name: a, type: socks5, server: 127.0.0.1, port: 1}]\nrules: [MATCH,a]\nsecret: theirs\n");
    EXPECT_EQ(c["tun"], sixKeys);
    // The profile's own secret, "theirs", gives way to the one passed in, so the caller's secret
    // is the one that opens the controller.
    EXPECT_EQ(c["secret"], "sek");
    EXPECT_EQ(c["external-controller"], "127.0.0.1:9188");
    EXPECT_EQ(c["dns"]["listen"], "127.0.0.1:53");
    EXPECT_EQ(c["dns"]["enhanced-mode"], "fake-ip");
    EXPECT_EQ(c["dns"]["nameserver"], Json::parse(R"(["10.0.0.1","10.0.0.2"])"));

    // Its own TUN block is replaced whole; its own listener is moved to loopback.
    QStringList logs;
    c = sessionOf(d, "tun: {enable: false, stack: system, device: utun9}\n"
                     "dns: {enable: true, listen: '0.0.0.0:1053', enhanced-mode: redir-host, nameserver: [system, 9.9.9.9]}\n", &logs);
    EXPECT_EQ(c["tun"], sixKeys);
    EXPECT_EQ(c["dns"]["listen"], "127.0.0.1:53");
    // The listener moves, but the mode the profile chose stays; the fake-IP mode is for profiles
    // without a DNS block.
    EXPECT_EQ(c["dns"]["enhanced-mode"], "redir-host");
    EXPECT_EQ(c["dns"]["nameserver"], Json::parse(R"(["10.0.0.1","10.0.0.2","9.9.9.9"])"));
    ASSERT_EQ(logs.size(), 1);
    EXPECT_TRUE(logs[0].startsWith(QStringLiteral("subscription DNS kept as it came (enhanced-mode: redir-host)")));

    // The DNS-tunnel configuration's exclusions survive, after the six keys.
    c = sessionOf(d, R"({"mode":"global","tun":{"enable":true,"stack":"system","route-exclude-address":["1.2.3.4/32"]}})");
    Json seven = sixKeys;
    seven["route-exclude-address"] = Json::parse(R"(["1.2.3.4/32"])");
    // The dumps are compared so that the position of the extra key counts too. The profile's
    // "stack": "system" must not show through; the exclusion list is the part that is carried
    // over.
    EXPECT_EQ(c["tun"].dump(), seven.dump());
    // An exclusion given as a bare string instead of a list is dropped, and the plain six keys
    // remain.
    c = sessionOf(d, R"({"tun":{"route-exclude-address":"1.2.3.4/32"}})");
    EXPECT_EQ(c["tun"], sixKeys);

    // A profile whose top level is a list has no keys to merge into, so it is refused as a whole
    // with an error code.
    try {
        (void)sessionOf(d, "- not\n- a mapping\n");
        ADD_FAILURE() << "accepted a list";
    } catch (const EngineException& e) {
        EXPECT_EQ(e.code(), QStringLiteral("config_invalid"));
    }
}

} // namespace
} // namespace tarvel
