// System DNS capture against the stand-in networksetup and scutil, with the stand-in core's DNS
// listener answering the loopback probe.

#include "app_test_support/macos_host_fixture.h"

#include "platform/macos_dns_capture.h"
#include "platform/macos_system_dns_resolvers.h"
#include "engine_test_support/standin_core.h"
#include "test_support/async.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUdpSocket>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tarvel {
namespace {

/// The stand-in core with its fake-IP DNS listener on a free loopback port.
class FakeIpResolver {
public:
    // The core has to be started before its state is read, because the port is picked at bind
    // time. A state without dnsPort leaves the port at 0.
    FakeIpResolver() : m_core(options()) {
        m_core.start();
        m_port = static_cast<quint16>(m_core.state().value("dnsPort", 0));
    }
    [[nodiscard]] quint16 port() const { return m_port; }

private:
    // Static because it runs in the constructor's initialiser list, before m_core exists.
    static test::StandinCoreOptions options() {
        test::StandinCoreOptions o;
        o.config["dns"] = {{"enable", true}, {"listen", "127.0.0.1:53"}, {"enhanced-mode", "fake-ip"},
                           {"fake-ip-range", "198.18.0.1/16"}, {"nameserver", {"192.0.2.1"}}};
        o.profile = {{"dnsListen", "127.0.0.1:0"}};
        return o;
    }
    test::StandinCore m_core;
    quint16 m_port = 0;
};

// Builds one network service for setNetwork. The manual list holds servers set by hand, and an
// empty one means automatic; dhcp holds the servers of the lease, or null where there is none.
Json service(const char* name, bool enabled, const char* device, Json manual, Json dhcp) {
    return {{"name", name}, {"enabled", enabled}, {"device", device}, {"manual", std::move(manual)}, {"dhcp", std::move(dhcp)}};
}

class MacosDnsCaptureTest : public ::testing::Test {
protected:
    // The three services cover what an engage has to tell apart: servers set by hand, a disabled
    // service that must be left alone, and an enabled one on automatic whose server comes from the
    // lease.
    MacosDnsCaptureTest() {
        host.setNetwork({{"services",
                          {service("Wi-Fi", true, "en0", {"192.168.1.1", "8.8.8.8"}, {"192.168.1.1"}),
                           service("Thunderbolt Bridge", false, "bridge0", Json::array(), nullptr),
                           service("USB LAN", true, "en5", Json::array(), {"10.0.0.1"})}}});
    }
    /// A capture whose settings put the core's DNS listener on `port` (the resolver's by default).
    std::shared_ptr<MacosDnsCapture> capture(std::optional<quint16> port = {}) {
        // This is a copy, so the host's own dnsListen stays as it was. It also means that a tool
        // path changed in host.settings() reaches a capture only when it is changed before this
        // call.
        MacosPlatformSettings settings = host.settings();
        settings.dnsListen = QStringLiteral("127.0.0.1:%1").arg(port.value_or(resolver.port()));
        return std::make_shared<MacosDnsCapture>([this](const QString& line) { logs << line; }, settings);
    }
    [[nodiscard]] QString backupPath() const { return MacosDnsCapture::defaultBackupFile(host.settings()); }
    // Gives null when there is no file and a discarded value when the text is not JSON, so a bad
    // backup fails the comparison in a test instead of throwing.
    [[nodiscard]] Json backup() const {
        QFile f(backupPath());
        if (!f.open(QIODevice::ReadOnly)) {
            return nullptr;
        }
        const QByteArray bytes = f.readAll();
        return Json::parse(bytes.begin(), bytes.end(), nullptr, false);
    }
    // Takes raw bytes so that damaged backups can be planted too. The folder is created first,
    // because no engage may have run yet.
    void writeBackup(const QByteArray& text) const {
        QDir().mkpath(QFileInfo(backupPath()).absolutePath());
        QFile f(backupPath());
        f.open(QIODevice::WriteOnly);
        f.write(text);
    }
    // Picks the changing calls out of all networksetup runs and drops the option, leaving the
    // service followed by its servers. The calls add up until clearCalls().
    [[nodiscard]] QList<QStringList> setCalls() const {
        QList<QStringList> sets;
        for (const test::ToolCall& c : host.calls(QStringLiteral("networksetup"))) {
            if (c.argv.value(0) == QStringLiteral("-setdnsservers")) {
                sets << c.argv.mid(1);
            }
        }
        return sets;
    }
    void expectOriginalServers() const {
        EXPECT_EQ(host.manualServers(QStringLiteral("Wi-Fi")), (QStringList{"192.168.1.1", "8.8.8.8"}));
        EXPECT_TRUE(host.manualServers(QStringLiteral("USB LAN")).isEmpty());
    }

    test::MacosHostFixture host;
    FakeIpResolver resolver;
    QStringList logs;
};

TEST_F(MacosDnsCaptureTest, EngageAndReleaseGiveEveryServiceItsOwnServersBack) {
    auto dns = capture();
    std::vector<bool> changes;
    // The subscription is kept in a variable so that the listener stays connected until the end of
    // the test.
    const Subscription sub = dns->capturedChanges().listen([&](bool v) { changes.push_back(v); });

    EXPECT_EQ(test::await(dns->engage()), DnsCaptureOutcome::captured);
    EXPECT_TRUE(dns->captured());
    // Two, not three: the disabled bridge is neither changed nor counted.
    EXPECT_EQ(logs, QStringList{QStringLiteral("dns capture: 2 service(s) now resolve through the tunnel")});
    // USB LAN is recorded with an empty list. That is different from no entry: it tells the
    // release to put this service back on automatic.
    EXPECT_EQ(backup(), Json::parse(R"({"Wi-Fi":["192.168.1.1","8.8.8.8"],"USB LAN":[]})"));
    // Qt reports owner, user, group and other as separate hex digits. The mask 0x0777 drops the
    // owner digit, and 0x0600 is then read and write for the user and nothing for the rest, the
    // same as mode 0600.
    EXPECT_EQ(QFileInfo(backupPath()).permissions() & 0x0777, 0x0600);
    // Hidden files are listed as well, so a temporary file left over from writing the backup would
    // be noticed.
    EXPECT_EQ(QDir(QFileInfo(backupPath()).absolutePath()).entryList(QDir::Files | QDir::Hidden), QStringList{"dns_backup.json"});
    EXPECT_EQ(host.manualServers(QStringLiteral("Wi-Fi")), QStringList{"127.0.0.1"});
    EXPECT_EQ(host.manualServers(QStringLiteral("USB LAN")), QStringList{"127.0.0.1"});
    EXPECT_EQ(host.manualServers(QStringLiteral("Thunderbolt Bridge")), QStringList{});

    // While captured, the live resolver is the core itself: the reader falls back to the leases.
    MacosSystemDnsResolvers reader(host.settings());
    EXPECT_EQ(test::await(reader.current()), (QList<DnsResolver>{{DnsResolverKind::udp, QStringLiteral("192.168.1.1:53")}}));

    host.clearCalls();
    logs.clear();
    EXPECT_TRUE(test::await(dns->release()));
    EXPECT_FALSE(dns->captured());
    // The empty list from the backup becomes the word "empty", which networksetup takes as back to
    // automatic.
    EXPECT_EQ(setCalls(), (QList<QStringList>{{"Wi-Fi", "192.168.1.1", "8.8.8.8"}, {"USB LAN", "empty"}}));
    expectOriginalServers();
    EXPECT_FALSE(QFileInfo::exists(backupPath()));
    EXPECT_EQ(logs, QStringList{QStringLiteral("dns capture: system resolver restored")});
    // The notification may arrive after the release has completed, so the test waits for it.
    // Exactly one true and one false are expected.
    EXPECT_TRUE(test::spinUntil([&] { return changes == std::vector<bool>{true, false}; }));

    // With the capture gone, Wi-Fi's manual servers are reported again, followed by the lease
    // server of USB LAN, each with port 53 added.
    EXPECT_EQ(test::await(reader.current()),
              (QList<DnsResolver>{{DnsResolverKind::udp, QStringLiteral("192.168.1.1:53")},
                                  {DnsResolverKind::udp, QStringLiteral("8.8.8.8:53")},
                                  {DnsResolverKind::udp, QStringLiteral("10.0.0.1:53")}}));
}

// The quit hands the resolver back outside the engine's queue, so a release can come while an
// engage (a network follow's) is half done: it waits for the engage, and the servers come back.
TEST_F(MacosDnsCaptureTest, AReleaseDuringAnEngageWaitsForItAndGivesTheServersBack) {
    auto dns = capture();
    // Deliberately not awaited here: the release below has to be called while this is still
    // running.
    auto engaging = dns->engage();
    // The engage has recorded the servers and not yet set every service.
    ASSERT_TRUE(test::spinUntil([&] { return QFileInfo::exists(backupPath()); }));
    auto releasing = dns->release();
    // The engage is not cancelled by the waiting release. It still completes as captured, and the
    // release then undoes it.
    EXPECT_EQ(test::await(std::move(engaging)), DnsCaptureOutcome::captured);
    EXPECT_TRUE(test::await(std::move(releasing)));
    expectOriginalServers();
    EXPECT_FALSE(QFileInfo::exists(backupPath()));
    EXPECT_FALSE(dns->captured());
}

TEST_F(MacosDnsCaptureTest, LoopbackServicesAreNotRecordedAndOldEntriesKeepTheirServers) {
    host.setNetwork({{"services",
                      {service("Wi-Fi", true, "en0", {"127.0.0.1"}, {"192.168.1.1"}),
                       service("USB LAN", true, "en5", {"127.0.0.1"}, nullptr)}}});
    auto dns = capture();
    EXPECT_EQ(test::await(dns->engage()), DnsCaptureOutcome::captured);
    EXPECT_FALSE(QFileInfo::exists(backupPath()));
    host.clearCalls();
    // True means that nothing is left to restore, so a release without a backup succeeds as well.
    EXPECT_TRUE(test::await(dns->release()));
    EXPECT_TRUE(host.calls().isEmpty()) << "nothing to restore, no tool run";

    // An entry an earlier capture left keeps the servers from before it; 127.0.0.1 with another
    // server is the user's own list.
    host.setNetwork({{"services",
                      {service("Wi-Fi", true, "en0", {"1.1.1.1"}, {"192.168.1.1"}),
                       service("USB LAN", true, "en5", {"127.0.0.1", "9.9.9.9"}, nullptr)}}});
    writeBackup(R"({"Wi-Fi":["192.168.1.1"]})");
    // The old file still exists while its replacement is being written, so a rename must show a
    // different inode number. Rewriting in place would keep the number.
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(backupPath()).constData(), &before), 0);
    EXPECT_EQ(test::await(dns->engage()), DnsCaptureOutcome::captured);
    EXPECT_EQ(backup(), Json::parse(R"({"Wi-Fi":["192.168.1.1"],"USB LAN":["127.0.0.1","9.9.9.9"]})"));
    // Replaced by a rename, never rewritten in place: a crash mid-write leaves the old one whole.
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(backupPath()).constData(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino);
    // The replacement is a new file, so its mode has to be restricted again; it is not inherited
    // from the old one.
    EXPECT_EQ(after.st_mode & 0777, 0600u);
    EXPECT_TRUE(test::await(dns->release()));
    EXPECT_EQ(host.manualServers(QStringLiteral("Wi-Fi")), QStringList{"192.168.1.1"});
    EXPECT_EQ(host.manualServers(QStringLiteral("USB LAN")), (QStringList{"127.0.0.1", "9.9.9.9"}));
}

TEST_F(MacosDnsCaptureTest, TheProbeAsksWhereTheSettingsPutTheCoreDns) {
    // The core's DNS moved off 53: the capture finds it there, with no port of its own given.
    MacosPlatformSettings settings = host.settings();
    settings.dnsListen = QStringLiteral("127.0.0.1:%1").arg(resolver.port());
    EXPECT_EQ(settings.dnsListenPort(), resolver.port());
    MacosDnsCapture dns([this](const QString& line) { logs << line; }, settings);
    EXPECT_EQ(test::await(dns.engage()), DnsCaptureOutcome::captured);
    EXPECT_TRUE(test::await(dns.release()));

    // A missing port and one above 65535 both fall back to 53. For [::1]:54 the colons inside the
    // brackets must not be taken for the start of the port.
    for (const auto& [listen, port] : std::vector<std::pair<QString, quint16>>{
             {"127.0.0.1:53", 53}, {"127.0.0.1:5353", 5353}, {"[::1]:54", 54}, {"127.0.0.1", 53}, {"127.0.0.1:99999", 53}}) {
        settings.dnsListen = listen;
        EXPECT_EQ(settings.dnsListenPort(), port) << listen.toStdString();
    }
}

TEST_F(MacosDnsCaptureTest, FailuresBeforeAnyChangeLeaveTheSystemAlone) {
    // Nothing answers the probe.
    {
        // The bound socket holds the port without ever answering, so no other program can take it
        // and reply to the probe.
        QUdpSocket silent;
        silent.bind(QHostAddress::LocalHost, 0);
        auto dns = capture(silent.localPort());
        EXPECT_EQ(test::await(dns->engage()), DnsCaptureOutcome::resolverNotReady);
        EXPECT_EQ(logs, QStringList{QStringLiteral("dns capture: no fake-ip resolver on 127.0.0.1:%1 — leaving the "
                                                   "system resolver alone")
                                        .arg(silent.localPort())});
        // The probe comes before any tool is run, so a core that is not ready costs the system
        // nothing, not even a read.
        EXPECT_TRUE(host.calls().isEmpty());
    }
    // A service's servers cannot be read.
    logs.clear();
    // Wi-Fi can still be read here. That no set call follows shows that every service is read
    // before the first one is changed.
    host.addFailure(QStringLiteral("networksetup"), {"-getdnsservers", "USB LAN"}, 4, QStringLiteral("USB LAN is not a recognized network service."));
    auto dns = capture();
    EXPECT_EQ(test::await(dns->engage()), DnsCaptureOutcome::preReadFailed);
    EXPECT_EQ(logs, QStringList{QStringLiteral("dns capture: cannot read DNS on \"USB LAN\" — leaving the system resolver alone")});
    EXPECT_TRUE(setCalls().isEmpty());
    // The backup is written only after all reads have succeeded, so a failed read leaves no
    // partial file for a later release to act on.
    EXPECT_FALSE(QFileInfo::exists(backupPath()));
    // No enabled service.
    logs.clear();
    // The planted USB LAN failure is still in place but does no harm, since this network no longer
    // has that service.
    host.setNetwork({{"services", {service("Wi-Fi", false, "en0", Json::array(), nullptr)}}});
    EXPECT_EQ(test::await(dns->engage()), DnsCaptureOutcome::noEnabledServices);
    EXPECT_EQ(logs, QStringList{QStringLiteral("dns capture: no enabled network services")});
    EXPECT_FALSE(dns->captured());
    EXPECT_FALSE(QFileInfo::exists(backupPath()));
}

TEST_F(MacosDnsCaptureTest, FailuresAfterTheChangeRollBack) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        DnsCaptureOutcome outcome;
        QString line;
    };
    // The cases follow the order of the engage: set the servers, read each service back, then ask
    // scutil which resolver macOS uses. A tool that reports failure and one that cannot be started
    // differ in outcome and log line, yet both end in a full rollback.
    const Case cases[] = {
        {"set refused",
         [&] {
             // The tool's message has two lines, and only the first may reach the log line.
             host.addFailure(QStringLiteral("networksetup"), {"-setdnsservers", "USB LAN", "127.0.0.1"}, 4,
                             QStringLiteral("** Error: The parameters were not valid.\nmore"));
         },
         DnsCaptureOutcome::setFailed,
         QStringLiteral("dns capture: cannot set DNS on \"USB LAN\" (** Error: The parameters were not valid.) — rolling back")},
        {"set ignored", [&] { host.setKnobs({{"ignoreSet", {"USB LAN"}}}); }, DnsCaptureOutcome::serviceReadbackFailed,
         QStringLiteral("dns capture: \"USB LAN\" did not read back as 127.0.0.1 — rolling back")},
        {"another resolver wins", [&] { host.setKnobs({{"scutilWinner", "192.168.1.1"}}); }, DnsCaptureOutcome::systemReadbackFailed,
         QStringLiteral("dns capture: macOS did not select 127.0.0.1 as its primary resolver — rolling back")},
        {"scutil fails", [&] { host.addFailure(QStringLiteral("scutil"), {"--dns"}, 1); }, DnsCaptureOutcome::systemReadbackFailed,
         QStringLiteral("dns capture: macOS did not select 127.0.0.1 as its primary resolver — rolling back")},
        {"scutil cannot start", [&] { host.settings().tools["scutil"] = host.root() + QStringLiteral("/no-such-tool"); },
         DnsCaptureOutcome::unexpectedFailure, QStringLiteral("dns capture failed: scutil could not be run")},
    };
    // A copy, so that the scutil path replaced by the last case can be put back and does not leak
    // into another pass.
    const auto saved = host.settings();
    for (const Case& c : cases) {
        // Clearing the knobs also removes the failures planted by the case before, so each pass
        // has one fault only.
        host.setKnobs(Json::object());
        host.settings() = saved;
        logs.clear();
        c.arrange();
        // Made after arrange(), because the capture takes its tool paths from the settings as they
        // are at this moment.
        auto dns = capture();
        EXPECT_EQ(test::await(dns->engage()), c.outcome) << c.what;
        // Both lines are indexed below, so a wrong count has to stop the test here.
        ASSERT_EQ(logs.size(), 2) << c.what;
        EXPECT_EQ(logs[0], c.line) << c.what;
        EXPECT_EQ(logs[1], QStringLiteral("dns capture: system resolver restored")) << c.what;
        EXPECT_FALSE(dns->captured()) << c.what;
        expectOriginalServers();
        // The backup goes away once every service has its servers back; a file left here would
        // trigger another restore later.
        EXPECT_FALSE(QFileInfo::exists(backupPath())) << c.what;
    }
}

TEST_F(MacosDnsCaptureTest, ARollbackThatFailsKeepsTheBackup) {
    // Wi-Fi is set first and succeeds, then USB LAN is refused, which starts the rollback that the
    // next failure breaks.
    host.addFailure(QStringLiteral("networksetup"), {"-setdnsservers", "USB LAN", "127.0.0.1"}, 4, QStringLiteral("refused"));
    host.addFailure(QStringLiteral("networksetup"), {"-setdnsservers", "Wi-Fi", "192.168.1.1"}, 4, {}, QStringLiteral("busy"));
    auto dns = capture();
    // The failed rollback replaces setFailed as the outcome, because the system is now left
    // changed.
    EXPECT_EQ(test::await(dns->engage()), DnsCaptureOutcome::restoreFailed);
    EXPECT_EQ(logs, (QStringList{QStringLiteral("dns capture: cannot set DNS on \"USB LAN\" (refused) — rolling back"),
                                 QStringLiteral("dns capture: cannot restore DNS on \"Wi-Fi\" (busy)")}));
    // The flag is false although Wi-Fi still points at 127.0.0.1. It is the backup file, not this
    // flag, that shows a restore is still due.
    EXPECT_FALSE(dns->captured());
    EXPECT_EQ(host.manualServers(QStringLiteral("Wi-Fi")), QStringList{"127.0.0.1"});
    EXPECT_EQ(backup(), Json::parse(R"({"Wi-Fi":["192.168.1.1","8.8.8.8"],"USB LAN":[]})"));

    // A later release tries again, every service, and completes.
    host.setKnobs(Json::object());
    logs.clear();
    // The release works from the backup even though captured() is already false, so it can finish
    // what the rollback could not.
    EXPECT_TRUE(test::await(dns->release()));
    expectOriginalServers();
    EXPECT_FALSE(QFileInfo::exists(backupPath()));
}

TEST_F(MacosDnsCaptureTest, AnUnexpectedFailureRollsBackOnlyWhatThisEngageWrote) {
    // networksetup itself is missing: nothing was written, nothing is restored.
    host.settings().tools["networksetup"] = host.root() + QStringLiteral("/no-such-tool");
    auto dns = capture();
    EXPECT_EQ(test::await(dns->engage()), DnsCaptureOutcome::unexpectedFailure);
    // A single line: the "restored" message must be missing, since no rollback ran.
    EXPECT_EQ(logs, QStringList{QStringLiteral("dns capture failed: networksetup could not be run")});
    EXPECT_FALSE(QFileInfo::exists(backupPath()));

    // Every service already on 127.0.0.1, so no backup was written: nothing is rolled back.
    host.settings().tools["networksetup"] = test::toolPath(QStringLiteral("networksetup"));
    host.settings().tools["scutil"] = host.root() + QStringLiteral("/no-such-tool");
    host.setNetwork({{"services", {service("Wi-Fi", true, "en0", {"127.0.0.1"}, nullptr)}}});
    logs.clear();
    // A new capture is needed, because the first one was made with the settings from before the
    // tool paths changed.
    dns = capture();
    EXPECT_EQ(test::await(dns->engage()), DnsCaptureOutcome::unexpectedFailure);
    EXPECT_EQ(logs, QStringList{QStringLiteral("dns capture failed: scutil could not be run")});
    // The engage sets the service even though it is already on 127.0.0.1. This one call and no
    // second shows that nothing was restored after scutil failed.
    EXPECT_EQ(setCalls(), (QList<QStringList>{{"Wi-Fi", "127.0.0.1"}}));
    EXPECT_FALSE(dns->captured());
}

TEST_F(MacosDnsCaptureTest, ADamagedBackupSendsEveryServiceToAutomatic) {
    // The damage comes in three forms: a list where an object belongs, a string where a server
    // list belongs, and text cut off in the middle. None of them gives servers that can be relied
    // on.
    for (const QByteArray& damaged : {QByteArray("[\"Wi-Fi\"]"), QByteArray("{\"Wi-Fi\":\"8.8.8.8\"}"), QByteArray("{\"Wi-Fi\":[")}) {
        writeBackup(damaged);
        auto dns = capture();
        host.clearCalls();
        EXPECT_TRUE(test::await(dns->release())) << damaged.toStdString();
        // One bad entry spoils the whole file, so USB LAN is reset too although the backup does
        // not name it. The disabled bridge is left out.
        EXPECT_EQ(setCalls(), (QList<QStringList>{{"Wi-Fi", "empty"}, {"USB LAN", "empty"}})) << damaged.toStdString();
        EXPECT_FALSE(QFileInfo::exists(backupPath()));
    }
}

TEST_F(MacosDnsCaptureTest, RepairRestoresABackupLeftByAnEarlierRun) {
    auto dns = capture();
    // Without a backup this does nothing and stays silent: no log line and no tool run, so it
    // costs nothing on a normal start.
    test::await(dns->repairIfStale());
    EXPECT_TRUE(logs.isEmpty());
    EXPECT_TRUE(host.calls().isEmpty());

    host.setNetwork({{"services", {service("Wi-Fi", true, "en0", {"127.0.0.1"}, nullptr)}}});
    writeBackup(R"({"Wi-Fi":["1.1.1.1","1.0.0.1"]})");
    test::await(dns->repairIfStale());
    EXPECT_EQ(logs, (QStringList{QStringLiteral("dns capture: a previous session left the system resolver overridden — restoring"),
                                 QStringLiteral("dns capture: system resolver restored")}));
    EXPECT_EQ(host.manualServers(QStringLiteral("Wi-Fi")), (QStringList{"1.1.1.1", "1.0.0.1"}));
    EXPECT_FALSE(QFileInfo::exists(backupPath()));
}

TEST_F(MacosDnsCaptureTest, ARestoreThatDoesNotReadBackIsIncomplete) {
    writeBackup(R"({"Wi-Fi":["1.1.1.1"],"USB LAN":["9.9.9.9"]})");
    // The set call for Wi-Fi is ignored without an error, so only reading the servers back can
    // reveal that the restore did not work.
    host.setKnobs({{"ignoreSet", {"Wi-Fi"}}});
    auto dns = capture();
    EXPECT_FALSE(test::await(dns->release()));
    EXPECT_EQ(logs, QStringList{QStringLiteral("dns capture: \"Wi-Fi\" did not read back after restore")});
    EXPECT_EQ(host.manualServers(QStringLiteral("USB LAN")), QStringList{"9.9.9.9"}) << "every service is tried";
    // The file has to stay, as it holds the only record of Wi-Fi's servers and lets a later
    // release try again.
    EXPECT_TRUE(QFileInfo::exists(backupPath()));
}

TEST(MacosDnsCaptureFile, DefaultBackupIsInTheUsersSupportFolder) {
    MacosPlatformSettings s = MacosPlatformSettings::macosDefaults();
    s.home = QStringLiteral("/Users/u");
    EXPECT_EQ(MacosDnsCapture::defaultBackupFile(s), QStringLiteral("/Users/u/Library/Application Support/app.tarvel.client/dns_backup.json"));
    EXPECT_EQ(toString(DnsCaptureOutcome::serviceReadbackFailed), QStringLiteral("DnsCaptureOutcome.serviceReadbackFailed"));
}

} // namespace
} // namespace tarvel
