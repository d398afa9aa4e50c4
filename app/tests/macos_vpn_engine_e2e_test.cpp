// The macOS engine end to end on a temporary Mac: the real installer, DNS capture, resolver
// reader, follower and guard, with the stand-in osascript, launchctl, networksetup and scutil,
// and the stand-in core installed into the system root and run by the stand-in launchd. Every
// port is a free one, so these tests run in parallel.

#include "app_test_support/macos_host_fixture.h"
#include "base/yaml_json.h"
#include "connection/connection_controller.h"
#include "engine_test_support/standin_core.h"
#include "mihomo/fail_closed_guard.h"
#include "mihomo/mihomo_rest_client.h"
#include "platform/macos_daemon.h"
#include "platform/macos_dns_capture.h"
#include "platform/macos_system_dns_resolvers.h"
#include "platform/macos_vpn_engine.h"
#include "standin_core_archive.h"
#include "test_support/async.h"
#include "test_support/gate.h"
#include "vpn_engine/engine_exception.h"
#include "vpn_engine/engine_rest_exception.h"

#include <QFile>
#include <QFileInfo>
#include <QUdpSocket>
#include <QUrl>
#include <coroutine>
#include <gtest/gtest.h>
#include <vector>

namespace tarvel {
namespace {

using namespace std::chrono_literals;

// With no proxies and every connection sent direct, a session on this subscription depends on no
// proxy server.
const QString kEngineSubscription = QStringLiteral("mode: rule\nproxies: []\nproxy-groups: []\nrules:\n  - MATCH,DIRECT\n");
// What osascript prints when the user dismisses the prompt; the engine is expected to turn it into
// `tun_privilege_denied`.
const QString kCancelled = QStringLiteral("0:42: execution error: User canceled. (-128)\n");

quint16 freeUdpPort() { return test::MacosHostFixture::freeUdpPort(); }

/// The real capture, held after each engage while its gate is closed.
class GatedCapture final : public MacosDnsCapture {
  public:
    using MacosDnsCapture::MacosDnsCapture;
    // Closing this stops a connect at the point where the DNS is already captured but the engine
    // has not yet been told so.
    test::Gate afterEngage;

    // The real capture runs to its end before the gate is passed, so once `afterEngage.reached()`
    // is true the host's DNS has already been changed. The outcome is handed on untouched.
    QCoro::Task<DnsCaptureOutcome> engage() override {
        auto engaging = MacosDnsCapture::engage();
        const DnsCaptureOutcome outcome = co_await engaging;
        auto waiting = afterEngage.pass();
        co_await waiting;
        co_return outcome;
    }
};

/// The real resolver reader, held before each read while its gate is closed.
class GatedResolvers final : public SystemDnsResolvers {
  public:
    explicit GatedResolvers(const MacosPlatformSettings& settings) : m_reader(settings) {}
    // Closing this stops a connect before it knows the host's resolvers, which lets a test act in
    // the middle of that connect.
    test::Gate beforeRead;

    QCoro::Task<QList<DnsResolver>> current() override {
        auto waiting = beforeRead.pass();
        co_await waiting;
        auto reading = m_reader.current();
        QList<DnsResolver> resolvers = co_await reading;
        co_return resolvers;
    }

  private:
    MacosSystemDnsResolvers m_reader;
};

/// One application run: its capture, resolver reader and engine.
struct AppRun {
    // Null when the run was started without a DNS capture.
    std::shared_ptr<GatedCapture> capture;
    std::shared_ptr<GatedResolvers> resolvers;
    std::unique_ptr<MacosVpnEngine> engine;
    std::vector<EngineStatus> statuses;
    std::vector<Traffic> traffic;
    // One entry for each call of the engine's block callback, as (blocked, held), in the order
    // they came.
    std::vector<std::pair<bool, bool>> blockChanges;
    // Members are destroyed in reverse order, so the two subscriptions end before the engine and
    // before the vectors their callbacks write to.
    Subscription statusSubscription;
    Subscription trafficSubscription;
};

// Drives whole engine runs against one temporary host. `start` builds a run, with its capture,
// resolver reader and engine, and records what the engine publishes. Tests then act from two
// sides: through the engine's own calls, and behind its back through `control`, which talks to the
// running core, or through the host's network and failures. Several runs can follow each other on
// one host, which is how a restart of the application is played: `quit` ends a run without a
// disconnect and the next one finds what it left.
class MacosEngineEndToEnd : public ::testing::Test {
  protected:
    MacosEngineEndToEnd() {
        host.usePrivateTemp();
        host.prepareStandinCore();
        // Reaches the installed core through the stand-in launchd: frames every 100 ms.
        host.settings().toolEnvironment[QStringLiteral("TARVEL_MIHOMO_PROFILE")] =
            QStringLiteral(R"({"trafficIntervalMs":100})");
    }

    // Runs that were quit have no engine any more and are skipped. The others are disposed before
    // the logs are searched, so lines written while shutting down are checked too. No logged line
    // may hold a controller secret, either as it is or percent-encoded as in a URL: `e2e+Secret/1`
    // would show there as `e2e%2BSecret%2F1`.
    ~MacosEngineEndToEnd() override {
        for (auto& run : runs) {
            if (run->engine) {
                test::await(run->engine->dispose());
            }
        }
        for (const QString& line : logs) {
            for (const QString& secret : secrets) {
                EXPECT_FALSE(line.contains(secret)) << line.toStdString();
                EXPECT_FALSE(line.contains(QString::fromLatin1(QUrl::toPercentEncoding(secret)))) << line.toStdString();
            }
        }
    }

    struct RunOptions {
        // `+` and `/` both change under percent-encoding, so the plain and the encoded search in
        // the destructor look for different texts.
        QString secret = QStringLiteral("e2e+Secret/1");
        bool withCapture = true;
        /// Where the capture probes for the core's resolver; none: where the core listens.
        std::optional<quint16> probePort;
        std::chrono::milliseconds healthInterval = 300ms;
        MacosEnginePartsOptions parts = defaultParts();
    };
    static MacosEnginePartsOptions defaultParts() {
        MacosEnginePartsOptions options;
        // Short enough for a test to wait until the block's hold runs out, long enough to look at
        // the block first.
        options.failClosedHold = 3s;
        return options;
    }

    /// A new application run with `secret` as its controller secret.
    AppRun& start(const QString& secret) {
        RunOptions options;
        options.secret = secret;
        return start(options);
    }
    AppRun& start() { return start(RunOptions()); }
    // Builds a run in the order its parts depend on each other: capture and resolvers, then the
    // engine that shares them, then the subscriptions. Nothing is connected yet when it returns.
    // The returned reference stays valid when later runs are added, because the vector holds
    // pointers.
    AppRun& start(const RunOptions& given) {
        const QString secret = given.secret;
        // `control` signs in with the newest secret, so after starting a run with another secret,
        // calls reach the core only once that run has installed it.
        secrets << secret;
        auto run = std::make_unique<AppRun>();
        if (given.withCapture) {
            // A copy, so that another probe port changes only where the capture looks for the
            // resolver. The engine still gets the host's own settings and the core listens where
            // it always does.
            MacosPlatformSettings probed = host.settings();
            if (given.probePort) {
                probed.dnsListen = QStringLiteral("127.0.0.1:%1").arg(*given.probePort);
            }
            // Capture and engine log into the same list, so a test can look for a line from either
            // one.
            run->capture = std::make_shared<GatedCapture>([this](const QString& line) { logs << line; }, probed,
                                                          QString(), QProcessRunner::shared(), Clock::system(), 300ms);
        }
        run->resolvers = std::make_shared<GatedResolvers>(host.settings());
        // Pauses are cut to fractions of a second so that retries and waits finish within a test.
        MacosVpnEngine::Settings waits;
        waits.healthInterval = given.healthInterval;
        waits.captureRetryPause = 20ms;
        waits.daemonWaitPause = 250ms;
        waits.controllerWaitPause = 50ms;
        waits.tunnelProbePause = 50ms;
        // The callbacks keep this pointer. It stays valid after `run` is moved into the list,
        // since only the owning pointer moves and not the object.
        AppRun* raw = run.get();
        run->engine = std::make_unique<MacosVpnEngine>(
            run->capture, run->resolvers, [this](const QString& line) { logs << line; },
            [raw](bool blocked, bool held) { raw->blockChanges.emplace_back(blocked, held); },
            []() -> QCoro::Task<bool> { co_return false; },
            []() -> QCoro::Task<QStringList> {
                co_return QStringList{QStringLiteral("DOMAIN-SUFFIX,lan.example,DIRECT")};
            },
            [secret]() -> QCoro::Task<QString> {
                QString copy = secret;
                co_return copy;
            },
            host.settings(), waits, given.parts);
        // Both streams are subscribed before the caller can connect, so the first status of a
        // connect is recorded too.
        run->statusSubscription =
            run->engine->statusStream().listen([raw](const EngineStatus& s) { raw->statuses.push_back(s); });
        run->trafficSubscription =
            run->engine->trafficStream().listen([raw](const Traffic& t) { raw->traffic.push_back(t); });
        runs.push_back(std::move(run));
        return *runs.back();
    }

    /// The code a connect fails with; none when it went through.
    static std::optional<QString> connectFailure(AppRun& run) {
        // Only the engine's own exception is turned into a code; anything else passes through and
        // fails the test.
        try {
            test::await(run.engine->connect(kEngineSubscription), 60s);
        } catch (const EngineException& e) {
            return e.code();
        }
        return std::nullopt;
    }

    [[nodiscard]] quint16 port() const { return host.settings().controllerPort; }
    // Asks the core directly, past the engine, so a test sees what really runs and can change it
    // without the engine's knowledge. At least one run must have been started, because the secret
    // comes from the end of the list.
    [[nodiscard]] Json control(const QByteArray& method, const QByteArray& target, const Json& body = Json()) const {
        return test::controllerCall(port(), secrets.back(), method, target, body);
    }
    // A missing `tun` section or `enable` field counts as off.
    [[nodiscard]] bool tunOn() const {
        return control("GET", "/configs").value("tun", Json::object()).value("enable", false);
    }
    // Tells the block-all configuration from a session's. `tunOn` cannot do that, since the tunnel
    // is on in both.
    [[nodiscard]] bool runsPlaceholder() const {
        MihomoRestClient client(QStringLiteral("127.0.0.1"), port(), secrets.back());
        const bool placeholder = test::await(client.isFailClosedPlaceholder());
        test::await(client.close());
        return placeholder;
    }
    // Counts since the record was last cleared with a DELETE; each match adds 1 through the
    // conversion from bool.
    [[nodiscard]] int requestsTo(const std::string& method, const std::string& path) const {
        int count = 0;
        for (const Json& request : control("GET", "/standin/requests").value("requests", Json::array())) {
            count += request.value("method", std::string()) == method && request.value("path", std::string()) == path;
        }
        return count;
    }
    [[nodiscard]] QStringList dns() const { return host.manualServers(QStringLiteral("Wi-Fi")); }
    [[nodiscard]] bool backupExists() const {
        return QFileInfo::exists(MacosDnsCapture::defaultBackupFile(host.settings()));
    }
    // Each osascript call is one administrator prompt, and cancelled ones count as well.
    [[nodiscard]] int prompts() const { return static_cast<int>(host.calls(QStringLiteral("osascript")).size()); }
    // Matches a whole line; part of a line is not found.
    [[nodiscard]] bool logged(const QString& line) const { return logs.contains(line); }
    // A fresh object over the same host settings, used to inspect or damage the installation
    // independently of any engine.
    [[nodiscard]] MacosDaemon daemon() const { return MacosDaemon({}, host.settings()); }

    static bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 60s) {
        return test::spinUntil(condition, timeout);
    }
    // Both state and code must match at the same moment. Left out, `code` demands a status without
    // an error code.
    static bool reaches(const AppRun& run, EngineState state, const std::optional<QString>& code = std::nullopt) {
        return waitFor([&] { return run.engine->status().state == state && run.engine->status().errorCode == code; });
    }

    /// An earlier run that connected and quit without a disconnect: the core keeps its session
    /// and the DNS stays captured.
    void quitWithTheSessionUp() {
        AppRun& first = start();
        test::await(first.engine->connect(kEngineSubscription), 60s);
        quit(first);
    }
    // Disposing leaves the core's session and the captured DNS in place, unlike a disconnect.
    // Clearing the pointer makes the fixture's destructor pass over this run.
    static void quit(AppRun& run) {
        test::await(run.engine->dispose());
        run.engine.reset();
    }

    /// A connected session whose tunnel then dropped: the block-all configuration holds traffic.
    void holdTheBlock(AppRun& run) {
        test::await(run.engine->connect(kEngineSubscription), 60s);
        // The tunnel is switched off in the core itself, so the engine has to find out through its
        // own checks. A fatal assertion below leaves only this helper, not the test that called
        // it.
        control("POST", "/standin/tun", {{"enable", false}});
        ASSERT_TRUE(reaches(run, EngineState::error, QStringLiteral("tunnel_dropped")));
        ASSERT_TRUE(run.engine->trafficBlocked());
    }

    test::MacosHostFixture host;
    QStringList logs;
    QStringList secrets;
    std::vector<std::unique_ptr<AppRun>> runs;
};

TEST_F(MacosEngineEndToEnd, FirstConnectInstallsCapturesAndStreamsThenDisconnectGivesTheNetworkBack) {
    AppRun& run = start();
    // A second connect while the first is connecting waits its turn, then finds the session up.
    auto first = run.engine->connect(kEngineSubscription);
    auto second = run.engine->connect(kEngineSubscription);
    test::await(std::move(first), 60s);
    test::await(std::move(second), 10s);

    ASSERT_EQ(run.engine->status().state, EngineState::connected);
    // Gives a surplus status time to arrive before the count. Two connects together may publish
    // only one connecting and one connected.
    test::spinFor(100ms);
    ASSERT_EQ(run.statuses.size(), 2U);
    EXPECT_EQ(run.statuses.front().state, EngineState::connecting);
    EXPECT_EQ(prompts(), 1);
    EXPECT_TRUE(test::await(run.engine->helperInstalled()));
    EXPECT_EQ(dns(), QStringList{QStringLiteral("127.0.0.1")});
    EXPECT_TRUE(backupExists());
    EXPECT_TRUE(tunOn());
    EXPECT_TRUE(waitFor([&] { return !run.traffic.empty(); }));

    // Already connected: nothing happens, nothing is published.
    const std::size_t seen = run.statuses.size();
    // The same call as before, now on a live session: the number of recorded statuses must stand
    // still.
    test::await(run.engine->connect(kEngineSubscription));
    test::spinFor(100ms);
    EXPECT_EQ(run.statuses.size(), seen);

    test::await(run.engine->disconnect(), 30s);
    EXPECT_EQ(run.engine->status().state, EngineState::disconnected);
    EXPECT_EQ(dns(), QStringList{QStringLiteral("192.168.1.1")});
    EXPECT_FALSE(backupExists());
    EXPECT_FALSE(tunOn());

    // A pinned core behind a current property list and a healthy daemon needs no prompt.
    test::await(run.engine->connect(kEngineSubscription), 60s);
    EXPECT_EQ(run.engine->status().state, EngineState::connected);
    // Still the one prompt of the first install: the disconnect left the helper in place and the
    // second connect reused it.
    EXPECT_EQ(prompts(), 1);
}

TEST_F(MacosEngineEndToEnd, CancelledPromptEndsInErrorWithNothingCaptured) {
    // Set before the run exists, so the install prompt of the very first connect is the one that
    // is cancelled.
    host.addFailure(QStringLiteral("osascript"), {}, 1, {}, kCancelled);
    AppRun& run = start();
    try {
        test::await(run.engine->connect(kEngineSubscription), 60s);
        FAIL() << "the connect went through";
    } catch (const EngineException& e) {
        EXPECT_EQ(e.code(), QStringLiteral("tun_privilege_denied"));
    }
    // The published status has to carry the same code as the exception.
    EXPECT_EQ(run.engine->status(), (EngineStatus{EngineState::error, QStringLiteral("tun_privilege_denied")}));
    EXPECT_FALSE(test::await(run.engine->helperInstalled()));
    EXPECT_EQ(dns(), QStringList{QStringLiteral("192.168.1.1")});
    EXPECT_FALSE(backupExists());
    // The privilege comes first: without it the engine must not touch the DNS tool, not even to
    // read.
    EXPECT_TRUE(host.calls(QStringLiteral("networksetup")).isEmpty());
}

struct ReinstallCase {
    const char* name;
    // A plain function pointer, which a lambda without captures converts to. It alters the
    // installation between the two runs.
    void (*change)(const MacosDaemon& daemon);
    QString nextSecret;
    // The log line that names the reason; empty where the test expects no particular line.
    QString line;
};

// Three reasons to install again: a property list that points the core at another configuration,
// an installed core that reports an older version, and a controller secret that differs from the
// installed one. The last changes nothing on disk; only the second run's secret differs.
const ReinstallCase kReinstallCases[] = {
    {"OutdatedPropertyList",
     [](const MacosDaemon& daemon) {
         // A property list from before the root-owned tree: the core read its configuration elsewhere.
         QString xml = daemon.plistXml();
         // Only the configuration path is altered; the rest is the list the daemon itself would
         // write.
         xml.replace(daemon.bootstrapPath(), QStringLiteral("/Users/user/.config/mihomo/config.yaml"));
         QFile file(daemon.plistPath());
         ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
         file.write(xml.toUtf8());
     },
     QStringLiteral("e2e+Secret/1"), QStringLiteral("helper predates the root-owned tree — reinstalling")},
    {"StaleCore",
     [](const MacosDaemon& daemon) {
         // The version is set in a file beside the installed core. It is closed when the lambda
         // returns, so its content is on disk before the next run starts.
         QFile profile(daemon.coreExecutable() + QStringLiteral(".profile.json"));
         ASSERT_TRUE(profile.open(QIODevice::WriteOnly));
         profile.write(R"({"version":"v1.19.0"})");
     },
     QStringLiteral("e2e+Secret/1"), QStringLiteral("installed core is not v1.19.31 — upgrading")},
    {"AnotherSecret", [](const MacosDaemon&) {}, QStringLiteral("another-secret"), QString()},
};

// GoogleTest finds this by its name and prints the case's name in failure messages instead of the
// raw bytes of the struct.
void PrintTo(const ReinstallCase& c, std::ostream* out) {
    *out << c.name;
}

class MacosEngineReinstall : public MacosEngineEndToEnd, public ::testing::WithParamInterface<ReinstallCase> {};

TEST_P(MacosEngineReinstall, LeadsToAReinstallThroughOnePrompt) {
    const ReinstallCase& c = GetParam();
    AppRun& first = start();
    test::await(first.engine->connect(kEngineSubscription), 60s);
    test::await(first.engine->disconnect(), 30s);
    ASSERT_EQ(prompts(), 1);
    // The first run has disconnected, so the change meets an installed helper without a session,
    // as after a normal quit.
    c.change(daemon());

    AppRun& next = start(c.nextSecret);
    test::await(next.engine->connect(kEngineSubscription), 60s);
    EXPECT_EQ(next.engine->status().state, EngineState::connected);
    // One prompt for the first install and one for the repair: reinstalling must not ask twice.
    EXPECT_EQ(prompts(), 2);
    if (!c.line.isEmpty()) {
        EXPECT_TRUE(logged(c.line));
    }
    EXPECT_FALSE(daemon().outdated());
    // After the reinstall the core is again the one the application ships, also in the cases where
    // it was not the reason.
    EXPECT_EQ(test::await(daemon().inspectCore()), CoreState::pinned);
    EXPECT_TRUE(tunOn());
}

// The case names become part of the test names, so they may hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(Cases, MacosEngineReinstall, ::testing::ValuesIn(kReinstallCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MacosEngineEndToEnd, DroppedTunnelHoldsTheBlockWithDnsKeptThenHandsTheNetworkBack) {
    AppRun& run = start();
    holdTheBlock(run);
    EXPECT_TRUE(logged(QStringLiteral("macos engine: session lost (tunnel_dropped)")));
    // The core now runs the block-all configuration with its tunnel on, which is what holds the
    // traffic, and the DNS still points at it.
    EXPECT_TRUE(runsPlaceholder());
    EXPECT_TRUE(tunOn());
    EXPECT_EQ(dns(), QStringList{QStringLiteral("127.0.0.1")});
    ASSERT_FALSE(run.blockChanges.empty());
    // The first change reported is blocked without being held for longer, since the callback given
    // in `start` answers false.
    EXPECT_EQ(run.blockChanges.front(), std::make_pair(true, false));
    EXPECT_EQ(control("GET", "/configs").value("mixed-port", 0), host.settings().mixedPort);
    // The user's direct rules stay open inside the block.
    const Json rules = control("GET", "/rules").value("rules", Json::array());
    // The rule comes from the direct rules callback given in `start` and must stand ahead of the
    // rules that block.
    EXPECT_EQ(rules.front().value("payload", std::string()), "lan.example");

    // The hold runs out (no kill switch): the network is given back.
    EXPECT_TRUE(waitFor([&] { return !run.engine->trafficBlocked(); }));
    EXPECT_TRUE(waitFor([&] { return dns() == QStringList{QStringLiteral("192.168.1.1")}; }));
    EXPECT_TRUE(waitFor([&] { return !tunOn(); }));
    EXPECT_FALSE(backupExists());
    EXPECT_EQ(run.blockChanges.back(), std::make_pair(false, false));
}

TEST_F(MacosEngineEndToEnd, OneFailedHealthReadLosesNothingTwoInARowLoseTheSession) {
    AppRun& run = start();
    test::await(run.engine->connect(kEngineSubscription), 60s);
    ASSERT_EQ(run.engine->status().state, EngineState::connected);

    // Clears the record so that the count below starts with the failing read.
    control("DELETE", "/standin/requests");
    // Only the next read of the configuration gets the 500; with `times` at 1 the ones after it
    // are answered normally.
    control("POST", "/standin/override",
            {{"method", "GET"}, {"path", "/configs"}, {"status", 500}, {"body", "{}"}, {"times", 1}});
    // The failed read, then two good ones.
    EXPECT_TRUE(waitFor([&] { return requestsTo("GET", "/configs") >= 3; }));
    EXPECT_EQ(run.engine->status().state, EngineState::connected);

    // Refusing for 2000 ms with a health tick every 300 ms spans about six ticks, so at least two
    // reads in a row must fail.
    control("POST", "/standin/refuse", {{"ms", 2000}});
    ASSERT_TRUE(reaches(run, EngineState::error, QStringLiteral("controller_unreachable")));
    EXPECT_TRUE(logged(QStringLiteral("macos engine: session lost (controller_unreachable)")));
    // No block for this reason: the resolver is given back at once.
    EXPECT_FALSE(run.engine->trafficBlocked());
    EXPECT_EQ(dns(), QStringList{QStringLiteral("192.168.1.1")});
}

TEST_F(MacosEngineEndToEnd, AdoptTakesOverARunningSession) {
    quitWithTheSessionUp();

    AppRun& next = start();
    // Adopting is a takeover without a new connect: it answers true, traffic frames arrive again
    // and the DNS stays captured throughout.
    EXPECT_TRUE(test::await(next.engine->adopt(kEngineSubscription), 30s));
    EXPECT_EQ(next.engine->status().state, EngineState::connected);
    EXPECT_TRUE(waitFor([&] { return !next.traffic.empty(); }));
    EXPECT_EQ(dns(), QStringList{QStringLiteral("127.0.0.1")});
    // Already connected: answered at once, without asking the core.
    control("DELETE", "/standin/requests");
    EXPECT_TRUE(test::await(next.engine->adopt(std::nullopt)));
    EXPECT_TRUE(control("GET", "/standin/requests").value("requests", Json::array()).empty());

    test::await(next.engine->disconnect(), 30s);
    EXPECT_EQ(dns(), QStringList{QStringLiteral("192.168.1.1")});
    EXPECT_FALSE(tunOn());
}

TEST_F(MacosEngineEndToEnd, AdoptWithNoConfigurationKnownSaysItWillNotFollowTheNetwork) {
    quitWithTheSessionUp();

    AppRun& next = start();
    // A missing configuration does not stop the adoption. Only following the network is lost,
    // because a reload needs the subscription's text.
    EXPECT_TRUE(test::await(next.engine->adopt(std::nullopt), 30s));
    EXPECT_TRUE(logged(QStringLiteral("macos engine: adopted a session with no config known — it will not follow the "
                                      "network until the next connect")));
}

// The follower of an adopted session starts from the resolvers it serves: checks on the same
// network reload nothing, and a real change later is still followed.
TEST_F(MacosEngineEndToEnd, AnAdoptedSessionReloadsOnlyForARealNetworkChange) {
    quitWithTheSessionUp();
    RunOptions options;
    options.parts.followEvery = 2;
    AppRun& next = start(options);
    ASSERT_TRUE(test::await(next.engine->adopt(kEngineSubscription), 30s));
    control("DELETE", "/standin/requests");
    // Health ticks every 300 ms, a resolver check on every second one: several checks.
    test::spinFor(2500ms);
    int reloads = 0;
    for (const Json& request : control("GET", "/standin/requests").value("requests", Json::array())) {
        // A reload is a PUT, so counting those is enough whatever their path.
        reloads += request.value("method", std::string()) == "PUT";
    }
    EXPECT_EQ(reloads, 0) << logs.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(logs.filter(QStringLiteral("network changed")).isEmpty()) << logs.join(QLatin1Char('\n')).toStdString();

    Json network = host.network();
    network["services"][0]["dhcp"] = Json::array({"10.0.0.53"});
    host.setNetwork(network);
    EXPECT_TRUE(waitFor([&] {
        return logged(QStringLiteral("network changed: DNS upstream 192.168.1.1 -> 10.0.0.53"));
    })) << logs.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(waitFor(
        [&] { return logged(QStringLiteral("DNS upstream now 10.0.0.53 — the session followed the network")); }));
    EXPECT_EQ(next.engine->status().state, EngineState::connected);
}

TEST_F(MacosEngineEndToEnd, AdoptReleasesAPlaceholderOrATunnelThatIsOffAndRepairsTheDns) {
    // Both rounds run on the same host, so the second also starts from what the first left behind.
    for (const bool placeholder : {true, false}) {
        SCOPED_TRACE(placeholder ? "placeholder" : "tunnel off");
        AppRun& first = start();
        if (placeholder) {
            holdTheBlock(first);
        } else {
            test::await(first.engine->connect(kEngineSubscription), 60s);
            // The quit follows at once. If a health tick noticed the missing tunnel first, the
            // engine would load the block and this round would become the placeholder case.
            control("POST", "/standin/tun", {{"enable", false}});
        }
        quit(first); // with the DNS still captured
        ASSERT_EQ(dns(), QStringList{QStringLiteral("127.0.0.1")});

        AppRun& next = start();
        // Neither leftover is a session worth keeping. The answer is false, and the engine cleans
        // up by itself: tunnel off, DNS given back and backup removed.
        EXPECT_FALSE(test::await(next.engine->adopt(kEngineSubscription), 30s));
        EXPECT_EQ(logged(QStringLiteral("macos engine: releasing the existing fail-closed placeholder")), placeholder);
        EXPECT_EQ(next.engine->status().state, EngineState::disconnected);
        EXPECT_FALSE(tunOn());
        EXPECT_EQ(dns(), QStringList{QStringLiteral("192.168.1.1")});
        EXPECT_FALSE(backupExists());
        // Otherwise the release line of the first round would still be found in the second, where
        // it must be absent.
        logs.clear();
    }
}

// While a connect owns the network, a hand-back of the block it replaces (the hold running out,
// or the user releasing it) must not release the DNS or switch the tunnel off under it.
TEST_F(MacosEngineEndToEnd, AHandBackDuringAConnectLeavesTheNewSessionAlone) {
    for (const bool byTimer : {true, false}) {
        SCOPED_TRACE(byTimer ? "hold ran out" : "released");
        AppRun& run = start();
        holdTheBlock(run);
        // Closed only after the block is up, so it holds the new connect and not the one inside
        // `holdTheBlock`.
        run.capture->afterEngage.close();
        auto connecting = run.engine->connect(kEngineSubscription);
        ASSERT_TRUE(waitFor([&] { return run.capture->afterEngage.reached(); }));
        ASSERT_EQ(dns(), QStringList{QStringLiteral("127.0.0.1")});
        if (byTimer) {
            // The 3 s hold keeps running while the connect waits at the gate, so the timer fires
            // in the middle of it.
            ASSERT_TRUE(waitFor([&] { return !run.engine->trafficBlocked(); }));
        } else {
            test::await(run.engine->releaseTrafficBlock(QStringLiteral("the kill switch was turned off")));
            EXPECT_FALSE(run.engine->trafficBlocked());
        }
        // Leaves a wrong hand-back enough time to do its damage before the connect goes on.
        test::spinFor(300ms);
        run.capture->afterEngage.open();
        test::await(std::move(connecting), 30s);

        EXPECT_EQ(run.engine->status().state, EngineState::connected);
        EXPECT_TRUE(tunOn());
        // The new session's configuration has replaced the block-all one, so the tunnel seen above
        // belongs to the session.
        EXPECT_FALSE(runsPlaceholder());
        EXPECT_EQ(dns(), QStringList{QStringLiteral("127.0.0.1")});
        test::spinFor(1000ms); // a few health ticks
        EXPECT_EQ(run.engine->status().state, EngineState::connected);
        test::await(run.engine->disconnect(), 30s);
        // Ends this run before the next round starts another on the same host; the destructor then
        // skips it.
        run.engine.reset();
    }
}

TEST_F(MacosEngineEndToEnd, AFailedConnectCompletesAHandBackItPutOff) {
    AppRun& run = start();
    holdTheBlock(run);
    run.resolvers->beforeRead.close();
    // The next configuration load is refused once. The connect is held before its resolver read,
    // so the refusal is ready before that load is sent.
    control(
        "POST", "/standin/override",
        {{"method", "PUT"}, {"path", "/configs"}, {"status", 400}, {"body", R"({"message":"refused"})"}, {"times", 1}});
    auto connecting = run.engine->connect(kEngineSubscription);
    ASSERT_TRUE(waitFor([&] { return run.resolvers->beforeRead.reached(); }));
    // The release returns while the connect is still held. The connect owns the network at this
    // point, so the hand-back has to wait for its end.
    test::await(run.engine->releaseTrafficBlock(QStringLiteral("the kill switch was turned off")));
    run.resolvers->beforeRead.open();
    try {
        test::await(std::move(connecting), 30s);
        FAIL() << "the connect went through";
    } catch (const EngineException& e) {
        EXPECT_EQ(e.code(), QStringLiteral("config_invalid"));
    }
    EXPECT_EQ(run.engine->status().state, EngineState::error);
    EXPECT_FALSE(run.engine->trafficBlocked());
    // Nothing is left holding traffic: the block-all configuration's tunnel is off, the DNS is back.
    EXPECT_TRUE(runsPlaceholder());
    // The refused load replaced nothing, so the block-all configuration is still in the core, but
    // with its tunnel off it holds no traffic.
    EXPECT_FALSE(tunOn());
    EXPECT_EQ(dns(), QStringList{QStringLiteral("192.168.1.1")});
    EXPECT_FALSE(backupExists());
}

TEST_F(MacosEngineEndToEnd, RemovingTheHelperEndsDisconnectedEvenWhenThePromptFails) {
    AppRun& run = start();
    test::await(run.engine->connect(kEngineSubscription), 60s);
    // Only one prompt is cancelled, so the second removal below can succeed.
    host.addFailure(QStringLiteral("osascript"), {}, 1, {}, kCancelled, 1);
    try {
        test::await(run.engine->removeHelper(), 30s);
        FAIL() << "the removal went through";
    } catch (const EngineRestException& e) {
        EXPECT_EQ(e.code(), QStringLiteral("tun_privilege_denied"));
    }
    // The session is taken down whatever the prompt answers: after the cancel the network is back
    // to normal while the helper is still installed.
    EXPECT_EQ(run.engine->status().state, EngineState::disconnected);
    EXPECT_FALSE(tunOn());
    EXPECT_EQ(dns(), QStringList{QStringLiteral("192.168.1.1")});
    EXPECT_TRUE(test::await(run.engine->helperInstalled()));

    test::await(run.engine->removeHelper(), 30s);
    EXPECT_FALSE(test::await(run.engine->helperInstalled()));
    EXPECT_TRUE(logged(QStringLiteral("removing privileged helper (admin prompt)")));
    EXPECT_TRUE(logged(QStringLiteral("privileged helper removed")));
    // Removing the helper also unloads its job from launchd.
    EXPECT_TRUE(host.jobs().empty());
}

TEST_F(MacosEngineEndToEnd, AFailedInstallKeepsItsCode) {
    // `brokenArchive` picks how the install is spoiled: a damaged archive, or an intact one that
    // the application expects to have another digest.
    struct Case {
        const char* name;
        bool brokenArchive;
        QString code;
    };
    for (const Case& c : {Case{"archive that is not gzip", true, QStringLiteral("core_not_found")},
                          Case{"digest mismatch", false, QStringLiteral("core_integrity_failed")}}) {
        SCOPED_TRACE(c.name);
        RunOptions options;
        if (c.brokenArchive) {
            QFile archive(host.settings().resourcesDir + QLatin1Char('/') + MacosDaemon::archiveName());
            ASSERT_TRUE(archive.open(QIODevice::WriteOnly | QIODevice::Truncate));
            archive.write("not a gzip stream");
        } else {
            // `QFile::copy` does not overwrite, so the damaged archive of the first round has to
            // go before the good one is put back.
            QFile::remove(host.settings().resourcesDir + QLatin1Char('/') + MacosDaemon::archiveName());
            ASSERT_TRUE(QFile::copy(QString::fromUtf8(test::kStandinCoreArchive),
                                    host.settings().resourcesDir + QLatin1Char('/') + MacosDaemon::archiveName()));
            // The archive itself is intact here; only the expected digest is changed, so it is the
            // comparison that fails.
            options.parts.coreDigests =
                std::map<QString, QString>{{QStringLiteral("amd64"), QString(64, QLatin1Char('0'))}};
        }
        AppRun& run = start(options);
        EXPECT_EQ(connectFailure(run), c.code);
        EXPECT_EQ(run.engine->status(), (EngineStatus{EngineState::error, c.code}));
        // Both faults are found before the administrator is asked, so the user never approves an
        // install that cannot work.
        EXPECT_EQ(prompts(), 0);
        EXPECT_FALSE(test::await(run.engine->helperInstalled()));
        EXPECT_EQ(dns(), QStringList{QStringLiteral("192.168.1.1")});
    }
}

TEST_F(MacosEngineEndToEnd, AFailedUpgradeKeepsTheInstalledCore) {
    AppRun& first = start();
    test::await(first.engine->connect(kEngineSubscription), 60s);
    test::await(first.engine->disconnect(), 30s);
    QFile profile(daemon().coreExecutable() + QStringLiteral(".profile.json"));
    ASSERT_TRUE(profile.open(QIODevice::WriteOnly));
    profile.write(R"({"version":"v1.19.0"})");
    // The file object lives until the end of the test, so it is closed by hand to get the version
    // onto disk before the next run reads it.
    profile.close();
    host.addFailure(QStringLiteral("osascript"), {}, 1, {}, kCancelled);

    AppRun& next = start();
    // A cancelled upgrade is not fatal as a cancelled first install is: a working core is already
    // there and the session runs on it.
    test::await(next.engine->connect(kEngineSubscription), 60s);
    EXPECT_EQ(next.engine->status().state, EngineState::connected);
    EXPECT_EQ(prompts(), 2);
    // The expected reason is built from the same kind of exception, so the check does not repeat
    // the wording by hand.
    const QString refused =
        failureText(std::make_exception_ptr(EngineRestException(QStringLiteral("tun_privilege_denied"), 1)));
    EXPECT_TRUE(
        logged(QStringLiteral("core upgrade failed (") + refused + QStringLiteral(") — keeping the installed core")))
        << logs.join(QLatin1Char('\n')).toStdString();
    // The core is still the old one, so the connect really ran on it and the upgrade did not
    // happen unnoticed.
    EXPECT_EQ(test::await(daemon().inspectCore()), CoreState::stale);
}

TEST_F(MacosEngineEndToEnd, AResolverThatNeverAnswersStopsTheUnprotectedSession) {
    RunOptions options;
    options.probePort = freeUdpPort(); // nobody answers there
    AppRun& run = start(options);
    EXPECT_EQ(connectFailure(run), QStringLiteral("dns_capture_failed"));
    EXPECT_EQ(run.engine->status(), (EngineStatus{EngineState::error, QStringLiteral("dns_capture_failed")}));
    QStringList retries;
    for (const QString& line : logs) {
        if (line.startsWith(QStringLiteral("dns capture: resolver is not ready"))) {
            retries << line;
        }
    }
    // Four attempts give three lines, since the last failed attempt is not followed by another.
    EXPECT_EQ(retries, (QStringList{QStringLiteral("dns capture: resolver is not ready; retrying (1/4)"),
                                    QStringLiteral("dns capture: resolver is not ready; retrying (2/4)"),
                                    QStringLiteral("dns capture: resolver is not ready; retrying (3/4)")}));
    EXPECT_TRUE(logged(QStringLiteral(
        "macos engine: DNS capture was not verified (resolverNotReady); stopping the unprotected session")));
    // A tunnel without a verified DNS capture counts as unprotected, so the failed connect must
    // leave neither of the two behind.
    EXPECT_FALSE(tunOn());
    EXPECT_EQ(dns(), QStringList{QStringLiteral("192.168.1.1")});
}

TEST_F(MacosEngineEndToEnd, WithoutADnsCaptureTheSessionLeavesTheDnsAlone) {
    RunOptions options;
    options.withCapture = false;
    AppRun& run = start(options);
    test::await(run.engine->connect(kEngineSubscription), 60s);
    EXPECT_EQ(run.engine->status().state, EngineState::connected);
    EXPECT_TRUE(tunOn());
    test::await(run.engine->disconnect(), 30s);
    EXPECT_FALSE(tunOn());
    for (const test::ToolCall& call : host.calls(QStringLiteral("networksetup"))) {
        // Reading the DNS is allowed; only a call that sets servers would break the promise to
        // leave it alone.
        EXPECT_NE(call.argv.value(0), QStringLiteral("-setdnsservers"));
    }
    EXPECT_EQ(dns(), QStringList{QStringLiteral("192.168.1.1")});
}

TEST_F(MacosEngineEndToEnd, TheEndOfTheTrafficStreamIsProbed) {
    RunOptions options;
    options.healthInterval = 60s; // only the probe looks at the tunnel here
    AppRun& run = start(options);
    // One run serves both rounds: the first ends in a disconnect, and the second connects the same
    // engine again.
    for (const bool tunnelStaysOn : {true, false}) {
        SCOPED_TRACE(tunnelStaysOn ? "tunnel on" : "tunnel off");
        test::await(run.engine->connect(kEngineSubscription), 60s);
        ASSERT_TRUE(waitFor([&] { return !run.traffic.empty(); }));
        if (!tunnelStaysOn) {
            control("POST", "/standin/tun", {{"enable", false}});
        }
        // Ends the stream from the core's side, which alone does not say whether the tunnel is
        // gone.
        control("POST", "/standin/streams/close", {{"traffic", true}});
        if (tunnelStaysOn) {
            // Frames still on their way and the probe get 500 ms first. The next 500 ms would
            // bring about five frames at 100 ms each if the stream had been opened again.
            test::spinFor(500ms);
            const std::size_t frames = run.traffic.size();
            test::spinFor(500ms);
            EXPECT_EQ(run.engine->status().state, EngineState::connected);
            EXPECT_EQ(run.traffic.size(), frames); // the stream is not opened again
            test::await(run.engine->disconnect(), 30s);
            // Cleared so that the second round waits for frames of its own session.
            run.traffic.clear();
        } else {
            // The next health tick is up to a minute away, so the probe after the stream's end is
            // what should find the tunnel missing.
            EXPECT_TRUE(reaches(run, EngineState::error, QStringLiteral("tunnel_dropped")));
            EXPECT_TRUE(run.engine->trafficBlocked());
        }
    }
}

TEST_F(MacosEngineEndToEnd, ABlockThatCannotBeLoadedGivesTheDnsBack) {
    AppRun& run = start();
    test::await(run.engine->connect(kEngineSubscription), 60s);
    // Put in place before the tunnel is switched off, so that the refused load is the one meant to
    // bring up the block.
    control(
        "POST", "/standin/override",
        {{"method", "PUT"}, {"path", "/configs"}, {"status", 400}, {"body", R"({"message":"refused"})"}, {"times", 1}});
    control("POST", "/standin/tun", {{"enable", false}});
    ASSERT_TRUE(reaches(run, EngineState::error, QStringLiteral("tunnel_dropped")));
    // Without a block to hold the traffic, keeping the DNS captured would serve nothing, so the
    // engine reports no block and restores the servers.
    EXPECT_FALSE(run.engine->trafficBlocked());
    EXPECT_FALSE(runsPlaceholder());
    EXPECT_EQ(dns(), QStringList{QStringLiteral("192.168.1.1")});
    EXPECT_FALSE(backupExists());
}

TEST_F(MacosEngineEndToEnd, DisconnectWithoutASessionStillSwitchesTheTunnelOff) {
    quitWithTheSessionUp();
    ASSERT_TRUE(tunOn());

    AppRun& next = start();
    // This engine never connected, so it cannot rely on its own state and has to act on the core
    // and the host as it finds them.
    test::await(next.engine->disconnect(), 30s);
    EXPECT_EQ(next.engine->status().state, EngineState::disconnected);
    EXPECT_FALSE(tunOn());
    EXPECT_EQ(dns(), QStringList{QStringLiteral("192.168.1.1")});
}

TEST_F(MacosEngineEndToEnd, ANetworkChangeReloadsTheCoreWithTheNewUpstreamAndKeepsTheCapture) {
    RunOptions options;
    options.parts.followEvery = 2;
    AppRun& run = start(options);
    test::await(run.engine->connect(kEngineSubscription), 60s);
    ASSERT_EQ(run.engine->status().state, EngineState::connected);
    control("DELETE", "/standin/requests");
    // The counter runs on for the whole process, so only the difference to this value says
    // anything about the follow.
    const auto parsesBefore = yamlParseCount();

    // While captured the host's own resolvers come from the DHCP lease.
    Json network = host.network();
    network["services"][0]["dhcp"] = Json::array({"10.0.0.53"});
    host.setNetwork(network);
    // Looks for a configuration load that carries the new address, so a reload for some other
    // reason does not count.
    const auto reloaded = [&] {
        for (const Json& request : control("GET", "/standin/requests").value("requests", Json::array())) {
            if (request.value("method", std::string()) == "PUT" &&
                request.value("body", std::string()).find("10.0.0.53") != std::string::npos) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(waitFor(reloaded)) << logs.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(waitFor(
        [&] { return logged(QStringLiteral("DNS upstream now 10.0.0.53 — the session followed the network")); }));
    // Time for one more resolver check, every second tick of 300 ms: a repeated reload would show
    // as a second parse.
    test::spinFor(600ms);
    EXPECT_EQ(yamlParseCount() - parsesBefore, 1u) << "the follow reads the subscription once";
    EXPECT_EQ(run.engine->status().state, EngineState::connected);
    EXPECT_TRUE(tunOn());
    // The reload must not give back or rewrite the host's DNS; only the core's upstream changes.
    EXPECT_EQ(dns(), QStringList{QStringLiteral("127.0.0.1")});
}

TEST_F(MacosEngineEndToEnd, AConnectThroughTheControllerReadsTheSubscriptionOnce) {
    // A real proxy and a group are needed here so that the controller has exit targets to read
    // from the subscription.
    const QString subscription = QStringLiteral(
        "proxies:\n  - {name: a, type: ss, server: 127.0.0.1, port: 9, cipher: aes-128-gcm, password: x}\n"
        "proxy-groups:\n  - {name: Proxy, type: select, proxies: [a]}\nrules:\n  - MATCH,Proxy\n");
    AppRun& run = start();
    // The controller drives the run's engine without owning it.
    std::shared_ptr<VpnEngine> engine(run.engine.get(), [](VpnEngine*) {});
    ConnectionController controller(engine, {}, {}, std::nullopt);
    const auto before = yamlParseCount();
    test::await(controller.connect(subscription, RoutingMode::rule), 60s);
    EXPECT_EQ(run.engine->status().state, EngineState::connected);
    // A count of 2 or more would mean that the controller or the engine parsed the same text again
    // instead of sharing the first result.
    EXPECT_EQ(yamlParseCount() - before, 1u) << "the check, the exit targets and the session share one read";

    // The engine's own connect reads a text it was given once too, and a text it cannot read
    // still fails with the code it always had.
    test::await(controller.disconnect(), 30s);
    try {
        // The bracket is never closed, so the text is not valid YAML and the connect must fail
        // while reading it.
        test::await(run.engine->connect(QStringLiteral("proxies: [unclosed")), 60s);
        FAIL() << "the connect went through";
    } catch (const EngineException& e) {
        EXPECT_EQ(e.code(), QStringLiteral("config_invalid"));
    }
    EXPECT_EQ(run.engine->status(), (EngineStatus{EngineState::error, QStringLiteral("config_invalid")}));
    // The controller is disposed while the engine still exists. Its shared pointer has a deleter
    // that does nothing, so the engine stays with the run and is disposed by the fixture.
    test::await(controller.dispose());
}

} // namespace
} // namespace tarvel
