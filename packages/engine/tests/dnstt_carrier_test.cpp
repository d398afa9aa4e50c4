#include "transport/dns_tunnel_exception.h"
#include "transport/dnstt_client_args.h"
#include "transport/dnstt_process_carrier.h"
#include "transport/loopback_probes.h"

#include "base/process_runner.h"
#include "dns_tunnel_values.h"
#include "test_support/async.h"
#include "test_support/processes.h"

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <thread>
#include <vector>

namespace tarvel {
namespace {

using namespace std::chrono_literals;

// Sixteen hex digits repeated four times give the 64 characters that config validation asks for.
const QString kCarrierKey = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");

using test::udp;

DnsTunnelConfig carrierTunnel(QList<DnsResolver> resolvers) { return test::tunnel(std::move(resolvers), kCarrierKey); }

/// Sets the stand-in's profile and events file for one test and clears them afterwards.
class StandinScope {
public:
    // The environment belongs to the whole process, so scopes must not overlap: the destructor of
    // one would unset the variables another still relies on. The default profile "{}" has no entry
    // for any resolver.
    explicit StandinScope(const char* profile = "{}") {
        // Each scope has its own temporary directory, so its log starts empty and event counts
        // cover this scope alone.
        m_events = m_dir.filePath(QStringLiteral("events.jsonl"));
        qputenv("TARVEL_DNSTT_PROFILE", profile);
        qputenv("TARVEL_DNSTT_EVENTS", m_events.toUtf8());
    }
    ~StandinScope() {
        qunsetenv("TARVEL_DNSTT_PROFILE");
        qunsetenv("TARVEL_DNSTT_EVENTS");
    }
    // Reads the whole log again on each call and returns the events in the order they were
    // written. A null name returns them all. A file that cannot be opened gives an empty list,
    // which is how a test sees that no child has logged anything.
    [[nodiscard]] std::vector<Json> events(const char* name = nullptr) const {
        std::vector<Json> found;
        QFile file(m_events);
        if (!file.open(QIODevice::ReadOnly)) {
            return found;
        }
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (line.trimmed().isEmpty()) {
                continue;
            }
            Json event = Json::parse(line.toStdString());
            if (!name || event["event"] == name) {
                found.push_back(std::move(event));
            }
        }
        return found;
    }
    [[nodiscard]] QString dir() const { return m_dir.path(); }

private:
    // Removed together with the events file when the scope ends, so paths from dir() must not be
    // used after that.
    QTemporaryDir m_dir;
    QString m_events;
};

using test::processGone;

std::vector<qint64> pidsOf(const std::vector<Json>& events) {
    std::vector<qint64> pids;
    for (const auto& e : events) {
        pids.push_back(e["pid"].get<qint64>());
    }
    return pids;
}

// Waits for start to end and returns the exception it threw. If start succeeds, the test is marked
// as failed but goes on, and the invalidConfig value is there just to give the caller something to
// compare. An exception of another type passes through to the test.
DnsTunnelException startFailure(DnsttProcessCarrier& carrier, const DnsTunnelConfig& config) {
    try {
        (void)test::await(carrier.start(config));
    } catch (const DnsTunnelException& e) {
        return e;
    }
    ADD_FAILURE() << "start succeeded";
    return DnsTunnelException(DnsTunnelError::invalidConfig);
}

/// Records every status the carrier publishes.
struct StatusLog {
    // The listener captures this, so a log has to stay where it was built for as long as it is
    // subscribed. It must also be created before the action under test, or early statuses are
    // missed.
    explicit StatusLog(const DnsTunnelTransport& transport)
        : sub(transport.statusChanges().listen([this](const DnsTunnelStatus& s) { seen.push_back(s); })) {}
    // Declared before sub, so it exists before the first status can arrive and is destroyed after
    // the subscription.
    std::vector<DnsTunnelStatus> seen;
    Subscription sub;
};

// The first duration is the wait for the child's port, the last the grace a stop gives the child
// after SIGTERM. Tests that depend on other limits build the carrier themselves.
std::unique_ptr<DnsttProcessCarrier> makeCarrier(QString path = test::toolPath(QStringLiteral("dnstt-client"))) {
    return std::make_unique<DnsttProcessCarrier>(std::move(path), 2000ms, 1000ms, 300ms);
}

TEST(DnsttClientArgsTest, ExactListsAcceptedByTheStandin) {
    const DnsTunnelEndpoint endpoint{QStringLiteral("127.0.0.1"), pickFreeLoopbackPort()};
    const QString listen = endpoint.toString();
    auto with = [](DnsTunnelConfig c, std::optional<QString> utls) {
        c.utls = std::move(utls);
        return c;
    };
    // Padding sits on both sides of the domain and the key, with a newline and a tab among it, so
    // trimming spaces alone would not be enough.
    DnsTunnelConfig padded = carrierTunnel({});
    padded.domain = QStringLiteral("  t.example.com\n");
    padded.pubkey = QStringLiteral(" ") + kCarrierKey + QStringLiteral("\t");
    // Holds command substitution, backquotes, a semicolon and a pipe, which must all reach the
    // client as plain characters of a single argument.
    const QString shellish = QStringLiteral("https://dns.example/dns-query?x=$(touch%20pwned);y=`id`|z");
    const struct {
        const char* name;
        DnsTunnelConfig config;
        DnsResolver resolver;
        QStringList expected;
    } cases[] = {
        {"udp never carries -utls", with(carrierTunnel({}), QStringLiteral("Chrome")), udp("9.9.9.9:53"),
         {"-udp", "9.9.9.9:53", "-pubkey", kCarrierKey, "t.example.com", listen}},
        {"dot with a padded fingerprint", with(carrierTunnel({}), QStringLiteral(" Chrome ")),
         {DnsResolverKind::dot, QStringLiteral("dns.example:853")},
         {"-dot", "dns.example:853", "-pubkey", kCarrierKey, "-utls", "Chrome", "t.example.com", listen}},
        {"doh with a fingerprint", with(carrierTunnel({}), QStringLiteral("Firefox")),
         {DnsResolverKind::doh, QStringLiteral("https://dns.example/dns-query")},
         {"-doh", "https://dns.example/dns-query", "-pubkey", kCarrierKey, "-utls", "Firefox", "t.example.com", listen}},
        {"doh with a blank fingerprint", with(carrierTunnel({}), QStringLiteral("  ")),
         {DnsResolverKind::doh, QStringLiteral("https://dns.example/dns-query")},
         {"-doh", "https://dns.example/dns-query", "-pubkey", kCarrierKey, "t.example.com", listen}},
        {"padded values go out trimmed", padded, udp(" 9.9.9.9:53 "),
         {"-udp", "9.9.9.9:53", "-pubkey", kCarrierKey, "t.example.com", listen}},
        {"shell characters stay one argument", carrierTunnel({}), {DnsResolverKind::doh, shellish},
         {"-doh", shellish, "-pubkey", kCarrierKey, "t.example.com", listen}},
    };
    // A child that accepts its arguments logs "started" and exits with 0 right away, so
    // result.ok() below tells whether the list was accepted.
    StandinScope standin(R"({"*":{"exitAtOnce":0}})");
    QProcessRunner runner;
    for (const auto& c : cases) {
        const QStringList args = buildDnsttClientArgs(c.config, endpoint, c.resolver);
        EXPECT_EQ(args, c.expected) << c.name;
        ProcessRequest request;
        request.program = test::toolPath(QStringLiteral("dnstt-client"));
        request.arguments = args;
        // A relative path used by the child resolves here, which is where the check for "pwned"
        // looks.
        request.workingDirectory = standin.dir();
        const ProcessResult result = test::await(runner.run(request));
        EXPECT_TRUE(result.ok()) << c.name << ": " << result.failureText().toStdString();
    }
    // The egress password never reaches the command line (any local user can read that).
    auto secretConfig = carrierTunnel({});
    // The password is the third egress field. Joining the arguments below finds it even if it were
    // only part of a longer argument.
    secretConfig.egress = {DnsTunnelEgressType::shadowsocks, QStringLiteral("aes-256-gcm"), QStringLiteral("hunter2-secret")};
    EXPECT_FALSE(buildDnsttClientArgs(secretConfig, endpoint, udp("9.9.9.9")).join(' ').contains(QLatin1String("hunter2")));

    const auto started = standin.events("started");
    // Cases run one after another, so started[i] belongs to cases[i]: 1 is the padded fingerprint,
    // 5 the shell characters. The fatal assert keeps those indexes in range.
    ASSERT_EQ(started.size(), std::size(cases));
    EXPECT_EQ(started[1]["utls"], "Chrome");
    EXPECT_EQ(started[5]["resolver"], shellish.toStdString());
    EXPECT_FALSE(QFile::exists(standin.dir() + QStringLiteral("/pwned")));

    // The stand-in is as strict as the real client: an untrimmed value or -utls on udp is refused.
    for (const QStringList& wrong : {QStringList{"-udp", "9.9.9.9:53", "-pubkey", kCarrierKey, "-utls", "Chrome", "t.example.com", listen},
                                     QStringList{"-udp", " 9.9.9.9:53", "-pubkey", kCarrierKey, "t.example.com", listen},
                                     QStringList{"-udp", "9.9.9.9:53", "-pubkey", kCarrierKey, " t.example.com", listen},
                                     QStringList{"-udp", "9.9.9.9:53", "-pubkey", kCarrierKey, "t.example.com"}}) {
        ProcessRequest request;
        request.program = test::toolPath(QStringLiteral("dnstt-client"));
        request.arguments = wrong;
        const ProcessResult result = test::await(runner.run(request));
        // Exit code 2 together with the client's own message prefix tells a refusal of the
        // arguments from a crash or a failed launch. The last list is refused because it lacks the
        // listen address.
        EXPECT_EQ(result.exitCode, 2) << wrong.join(' ').toStdString();
        EXPECT_TRUE(result.standardError.startsWith("dnstt-client: ")) << wrong.join(' ').toStdString();
    }
}

TEST(DnsttCarrierTest, StartsOnTheSecondResolverAfterTheFirstExits) {
    StandinScope standin(R"({"10.0.0.1:53":{"exitAtOnce":1}})");
    auto carrier = makeCarrier();
    StatusLog log(*carrier);
    const auto config = carrierTunnel({udp("10.0.0.1:53"), udp("10.0.0.2:53")});
    const DnsTunnelEndpoint endpoint = test::await(carrier->start(config));
    EXPECT_EQ(endpoint.host, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(carrier->status(), DnsTunnelStatus::running);
    EXPECT_EQ(carrier->endpoint(), endpoint);

    const auto started = standin.events("started");
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[0]["resolver"], "10.0.0.1:53");
    EXPECT_EQ(started[1]["resolver"], "10.0.0.2:53");
    // The returned endpoint has to belong to the child that survived, not to the first attempt.
    EXPECT_EQ(started[1]["port"], endpoint.port);
    // The probe asked for the public resolver and was granted without a connection out.
    const auto connects = standin.events("connect");
    // The first child exited before it could be probed, so the one request comes from the second.
    ASSERT_EQ(connects.size(), 1u);
    EXPECT_EQ(connects[0]["target"], "1.1.1.1:53");
    EXPECT_EQ(connects[0]["relayed"], false);

    // A second start while running hands back the same endpoint and starts nothing.
    EXPECT_EQ(test::await(carrier->start(config)), endpoint);
    EXPECT_EQ(standin.events("started").size(), 2u);

    test::await(carrier->dispose());
    // Turns the event loop so that statuses still queued reach the log before it is compared.
    test::spinFor(50ms);
    EXPECT_EQ(log.seen, (std::vector<DnsTunnelStatus>{DnsTunnelStatus::starting, DnsTunnelStatus::running,
                                                      DnsTunnelStatus::stopped}));
    EXPECT_TRUE(carrier->statusChanges().isClosed());
}

TEST(DnsttCarrierTest, StopEndsTheChildEvenWhenItIgnoresSigterm) {
    // With "{}" the child ends on SIGTERM. The other profile logs the signal but stays alive, so
    // stop has to use force once the 300 ms grace is over.
    for (const char* profile : {R"({})", R"({"*":{"ignoreSigterm":true}})"}) {
        StandinScope standin(profile);
        auto carrier = makeCarrier();
        (void)test::await(carrier->start(carrierTunnel({udp("10.0.0.1:53")})));
        // Taken before stop, which resets processId() to 0 and would leave nothing to look up.
        const qint64 pid = carrier->processId();
        ASSERT_GT(pid, 0);
        EXPECT_FALSE(processGone(pid));
        test::await(carrier->stop());
        EXPECT_EQ(carrier->status(), DnsTunnelStatus::stopped);
        EXPECT_EQ(carrier->endpoint(), std::nullopt);
        EXPECT_EQ(carrier->processId(), 0);
        EXPECT_TRUE(test::spinUntil([&] { return processGone(pid); }, 2s)) << profile;
        const auto sigterms = standin.events("sigterm");
        ASSERT_EQ(sigterms.size(), 1u) << profile;
        // The comparison needs a std::string, since two const char pointers would compare
        // addresses instead of text. It gives false for "{}" and true for the ignoring child.
        EXPECT_EQ(sigterms[0]["ignored"], std::string(profile) != "{}");
    }
}

TEST(DnsttCarrierTest, ChildThatDiesLaterPublishesFailed) {
    // The delay lets start finish first, so running is published before the death turns it into
    // failed.
    StandinScope standin(R"({"*":{"dieAfterMs":1500}})");
    auto carrier = makeCarrier();
    StatusLog log(*carrier);
    (void)test::await(carrier->start(carrierTunnel({udp("10.0.0.1:53")})));
    EXPECT_TRUE(test::spinUntil([&] { return carrier->status() == DnsTunnelStatus::failed; }, 5s));
    EXPECT_EQ(carrier->endpoint(), std::nullopt);
    EXPECT_EQ(carrier->processId(), 0);
    test::spinFor(20ms);
    EXPECT_EQ(log.seen, (std::vector<DnsTunnelStatus>{DnsTunnelStatus::starting, DnsTunnelStatus::running,
                                                      DnsTunnelStatus::failed}));
    EXPECT_EQ(standin.events("died").size(), 1u);
    // The carrier does not bring it back by itself, and a later stop still reads stopped.
    test::await(carrier->stop());
    EXPECT_EQ(carrier->status(), DnsTunnelStatus::stopped);
    // Still one start after the death and the stop, so neither of them launched a replacement.
    EXPECT_EQ(standin.events("started").size(), 1u);
}

// The rows break the attempt at different stages: no port, an early exit, or an open port with a
// bad or absent probe answer. Each must end in the same error.
TEST(DnsttCarrierTest, EveryResolverFailingGivesUnreachableAndLeavesNoProcess) {
    const struct {
        const char* name;
        const char* profile;
        DnsTunnelMode mode;
        std::size_t greetings; // probes that reached the stand-in
        std::chrono::milliseconds portWait;
    } cases[] = {
        // A child that listens at once gets a long port wait: on a loaded machine a sanitized
        // child can take more than a second to open its port, and its probe must still come.
        {"greeting refused", R"({"*":{"probe":"badMethod"}})", DnsTunnelMode::egress, 2, 10s},
        {"connect refused", R"({"*":{"probe":"refuseConnect"}})", DnsTunnelMode::egress, 2, 10s},
        {"probe unanswered", R"({"*":{"probe":"silent"}})", DnsTunnelMode::egress, 2, 10s},
        // The port wait must also outlast a loaded machine's start of the child, or the child is
        // ended before it can say it started.
        {"never listens", R"({"*":{"neverListen":true}})", DnsTunnelMode::egress, 0, 5s},
        {"listens too late", R"({"*":{"listenDelayMs":30000}})", DnsTunnelMode::transport, 0, 5s},
        {"exits at once", R"({"*":{"exitAtOnce":3}})", DnsTunnelMode::egress, 0, 10s},
    };
    for (const auto& c : cases) {
        StandinScope standin(c.profile);
        // Built here because the port wait differs from row to row. The shorter 500 ms keeps the
        // unanswered probes from holding up the test.
        auto carrier = std::make_unique<DnsttProcessCarrier>(test::toolPath(QStringLiteral("dnstt-client")), c.portWait,
                                                             500ms, 300ms);
        StatusLog log(*carrier);
        auto config = carrierTunnel({udp("10.0.0.1:53"), udp("10.0.0.2:53")});
        config.mode = c.mode;
        config.outbound = Json::parse(R"({"type":"vless","server":"203.0.113.7","port":443})");
        const auto failure = startFailure(*carrier, config);
        EXPECT_EQ(failure.toString(),
                  QStringLiteral("DnsTunnelException(DnsTunnelError.carrierUnreachable, no resolver produced a live tunnel)"))
            << c.name;
        EXPECT_EQ(carrier->status(), DnsTunnelStatus::failed) << c.name;
        const auto started = standin.events("started");
        // One start for each of the two resolvers: a failed attempt moves on to the next one and
        // none is tried twice.
        EXPECT_EQ(started.size(), 2u) << c.name;
        // Two greetings mean that each child was probed once. Zero means that no port opened in
        // time, so there was nothing to probe.
        EXPECT_EQ(standin.events("greeting").size(), c.greetings) << c.name;
        // Checks the child of each attempt, since one left over from the first resolver would not
        // show in the carrier's state.
        for (qint64 pid : pidsOf(started)) {
            EXPECT_TRUE(test::spinUntil([&] { return processGone(pid); }, 2s)) << c.name;
        }
        test::spinFor(20ms);
        // Two failed attempts give a single failed status: the step from one resolver to the next
        // is not published.
        EXPECT_EQ(log.seen, (std::vector<DnsTunnelStatus>{DnsTunnelStatus::starting, DnsTunnelStatus::failed})) << c.name;
    }
}

TEST(DnsttCarrierTest, AChildThatExitsEndsItsAttemptWithoutWaitingOutThePortWait) {
    // A port wait far longer than the await allows: only the child's exit can end the attempt.
    StandinScope standin(R"({"10.0.0.1:53":{"exitAtOnce":1}})");
    DnsttProcessCarrier carrier(test::toolPath(QStringLiteral("dnstt-client")), 10min, 1000ms, 300ms);
    const DnsTunnelEndpoint endpoint = test::await(carrier.start(carrierTunnel({udp("10.0.0.1:53"), udp("10.0.0.2:53")})), 20s);
    EXPECT_EQ(carrier.status(), DnsTunnelStatus::running);
    const auto started = standin.events("started");
    ASSERT_EQ(started.size(), 2u);
    // The ports match only if the endpoint came from the second child, whose start had to follow
    // the first one's exit.
    EXPECT_EQ(started[1]["port"], endpoint.port);
    test::await(carrier.dispose());
}

TEST(DnsttCarrierTest, OpenPortIsEnoughWithoutASocksEgress) {
    // A late listener within the wait, and a probe that would fail: neither mode probes.
    StandinScope standin(R"({"*":{"probe":"silent","listenDelayMs":300}})");
    auto transport = carrierTunnel({udp("10.0.0.1:53")});
    transport.mode = DnsTunnelMode::transport;
    transport.outbound = Json::parse(R"({"type":"vless"})");
    auto shadowsocks = carrierTunnel({udp("10.0.0.1:53")});
    shadowsocks.egress = {DnsTunnelEgressType::shadowsocks, QStringLiteral("aes-256-gcm"), QStringLiteral("pw")};
    // The port opens after 300 ms, well inside the 2000 ms wait. The silent probe profile makes a
    // SOCKS egress fail to start, so reaching running here already speaks against a probe.
    for (const auto& config : {transport, shadowsocks}) {
        auto carrier = makeCarrier();
        (void)test::await(carrier->start(config));
        EXPECT_EQ(carrier->status(), DnsTunnelStatus::running);
        test::await(carrier->dispose());
    }
    // One scope spans both rounds, so this covers the transport and the shadowsocks carrier
    // together.
    EXPECT_TRUE(standin.events("greeting").empty());
}

TEST(DnsttCarrierTest, StartFailuresBeforeAnyProcess) {
    // Shared by all three blocks, so the empty log at the end shows that no client ran in any of
    // them.
    StandinScope standin;
    {
        auto carrier = makeCarrier(standin.dir() + QStringLiteral("/missing/dnstt-client"));
        StatusLog log(*carrier);
        const auto failure = startFailure(*carrier, carrierTunnel({udp("10.0.0.1:53")}));
        EXPECT_EQ(failure.kind(), DnsTunnelError::carrierStartFailed);
        EXPECT_EQ(failure.detail(), QStringLiteral("dnstt-client not found: ") + standin.dir() +
                                        QStringLiteral("/missing/dnstt-client"));
        // A missing program is found before the carrier changes state: it stays stopped and
        // publishes nothing, not even starting.
        EXPECT_EQ(carrier->status(), DnsTunnelStatus::stopped);
        test::spinFor(20ms);
        EXPECT_TRUE(log.seen.empty());
    }
    {
        auto carrier = makeCarrier();
        auto config = carrierTunnel({udp("10.0.0.1:53")});
        // Three characters instead of 64. Validation rejects the config before an attempt begins,
        // so the status stays stopped here too.
        config.pubkey = QStringLiteral("abc");
        const auto failure = startFailure(*carrier, config);
        EXPECT_EQ(failure.toString(), QStringLiteral("DnsTunnelException(DnsTunnelError.invalidConfig, pubkey (need 64 hex chars))"));
        EXPECT_EQ(carrier->status(), DnsTunnelStatus::stopped);
    }
    {
        // A file that is there but cannot be run: every attempt fails to start, the last failure wins.
        const QString notExecutable = standin.dir() + QStringLiteral("/dnstt-client");
        QFile file(notExecutable);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // QFile creates the file without execute permission, so the program is found but its
        // launch fails.
        file.write("not a program");
        file.close();
        auto carrier = makeCarrier(notExecutable);
        const auto failure = startFailure(*carrier, carrierTunnel({udp("10.0.0.1:53"), udp("10.0.0.2:53")}));
        EXPECT_EQ(failure.kind(), DnsTunnelError::carrierStartFailed);
        EXPECT_TRUE(failure.detail() && !failure.detail()->isEmpty());
        // Attempts were made this time, so the carrier ends in failed, unlike the two blocks above
        // where it stayed stopped.
        EXPECT_EQ(carrier->status(), DnsTunnelStatus::failed);
    }
    EXPECT_TRUE(standin.events().empty());
}

TEST(DnsttCarrierTest, StopWithoutStartPublishesStopped) {
    auto carrier = makeCarrier();
    StatusLog log(*carrier);
    test::await(carrier->stop());
    test::spinFor(20ms);
    EXPECT_EQ(log.seen, std::vector<DnsTunnelStatus>{DnsTunnelStatus::stopped});
    test::await(carrier->dispose());
    test::await(carrier->stop()); // after dispose: stored, not published
    test::spinFor(20ms);
    // The first entry comes from stop, the second from dispose. The stop after dispose adds none.
    EXPECT_EQ(log.seen, (std::vector<DnsTunnelStatus>{DnsTunnelStatus::stopped, DnsTunnelStatus::stopped}));
}

TEST(DnsttCarrierTest, DestroyingTheCarrierEndsTheChild) {
    StandinScope standin;
    auto carrier = makeCarrier();
    (void)test::await(carrier->start(carrierTunnel({udp("10.0.0.1:53")})));
    // Copied out first, because the carrier that knows the pid is destroyed on the next line.
    const qint64 pid = carrier->processId();
    // No stop or dispose comes before this, so the destructor alone has to end the child.
    carrier.reset();
    EXPECT_TRUE(test::spinUntil([&] { return processGone(pid); }, 2s));
}

TEST(DnsttCarrierTest, AStopWhoseChildExitsJustAsTheGraceRunsOutEndsOnce) {
    StandinScope standin;
    // A grace of 50 ms is far shorter than the 500 ms sleep below, so it is sure to have run out
    // when the loop turns again.
    auto carrier = std::make_unique<DnsttProcessCarrier>(test::toolPath(QStringLiteral("dnstt-client")), 2000ms,
                                                         1000ms, 50ms);
    StatusLog log(*carrier);
    (void)test::await(carrier->start(carrierTunnel({udp("10.0.0.1:53")})));
    const qint64 pid = carrier->processId();
    // Called but not awaited yet. The test relies on SIGTERM going out within this call, since the
    // loop does not turn during the sleep.
    auto stopping = carrier->stop();
    // The loop is held up (as on a loaded machine) until the child has ended on SIGTERM and the
    // grace has run out: the next turn sees the exit and the timeout together.
    std::this_thread::sleep_for(500ms);
    test::await(std::move(stopping));
    // Whatever the stop left queued is delivered: nothing of it may run any more.
    test::spinFor(100ms);
    EXPECT_TRUE(processGone(pid));
    EXPECT_EQ(carrier->status(), DnsTunnelStatus::stopped);
    // If the exit and the timeout each finished the stop, a second stopped would show up here.
    EXPECT_EQ(log.seen, (std::vector<DnsTunnelStatus>{DnsTunnelStatus::starting, DnsTunnelStatus::running,
                                                      DnsTunnelStatus::stopped}));
}

/// A loopback server that answers each chunk it receives with the next scripted reply.
class ScriptedSocksServer {
public:
    // Port 0 lets the system choose a free one, which port() then reports. The replies are used up
    // across all connections, so a script is meant for a single client.
    explicit ScriptedSocksServer(std::vector<QByteArray> replies) : m_replies(std::move(replies)) {
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            QTcpSocket* socket = m_server.nextPendingConnection();
            // Naming the socket as context ends the connection with the socket. The socket itself
            // is a child of m_server and goes away with it.
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                received.append(socket->readAll());
                // Once the script is used up the server keeps the connection open and says
                // nothing, so the client has to give up by its own timeout.
                if (m_next < m_replies.size()) {
                    socket->write(m_replies[m_next++]);
                }
            });
        });
    }
    [[nodiscard]] int port() const { return m_server.serverPort(); }
    QByteArray received;

private:
    QTcpServer m_server;
    std::vector<QByteArray> m_replies;
    std::size_t m_next = 0;
};

TEST(LoopbackProbesTest, Socks5ProbeAnswers) {
    // The length is passed because the bytes include zeros, at which a plain C string would end.
    const QByteArray ok("\x05\x00", 2);
    const QByteArray granted("\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10);
    // In "granted in pieces" the first reply already carries the opening byte of the connect
    // answer and the second adds just one more. The probe must join the chunks, and must decide on
    // those two bytes without waiting for all ten.
    const struct {
        const char* name;
        std::vector<QByteArray> replies;
        bool live;
    } cases[] = {
        {"granted", {ok, granted}, true},
        {"granted in pieces", {ok + QByteArray("\x05", 1), QByteArray("\x00", 1)}, true},
        {"no acceptable method", {QByteArray("\x05\xFF", 2)}, false},
        {"wrong version", {QByteArray("\x04\x00", 2)}, false},
        {"connect refused", {ok, QByteArray("\x05\x05\x00\x01\x00\x00\x00\x00\x00\x00", 10)}, false},
        {"greeting only", {ok}, false},
        {"silent", {}, false},
    };
    for (const auto& c : cases) {
        ScriptedSocksServer server(c.replies);
        // The "greeting only" and "silent" rows end only through the 400 ms limit, and must give
        // false rather than an exception.
        EXPECT_EQ(test::await(probeSocks5Liveness(QStringLiteral("127.0.0.1"), server.port(), 400ms)), c.live) << c.name;
        // Checked only where the first reply was exactly the accepting one, since a client that
        // was turned away never sends its second message. The 13 bytes are a 3-byte greeting and a
        // 10-byte request, ending in 0x0035, which is port 53.
        if (c.replies.size() >= 1 && c.replies[0] == ok) {
            // Greeting, then CONNECT to 1.1.1.1:53.
            EXPECT_EQ(server.received, QByteArray("\x05\x01\x00\x05\x01\x00\x01\x01\x01\x01\x01\x00\x35", 13)) << c.name;
        }
    }
    // Nothing listening.
    EXPECT_FALSE(test::await(probeSocks5Liveness(QStringLiteral("127.0.0.1"), pickFreeLoopbackPort(), 400ms)));
}

TEST(LoopbackProbesTest, PortWaitSeesALateListener) {
    const int port = pickFreeLoopbackPort();
    EXPECT_GT(port, 0);
    // With no listener the wait runs its full 300 ms and reports false.
    EXPECT_FALSE(test::await(waitForLocalPort(QStringLiteral("127.0.0.1"), port, 300ms)));

    QTcpServer late;
    // Fires while the await below turns the loop, so the port opens about 300 ms into a wait of 3
    // s. The server is captured by reference and has to outlive the timer.
    QTimer::singleShot(300, [&] { late.listen(QHostAddress::LocalHost, static_cast<quint16>(port)); });
    EXPECT_TRUE(test::await(waitForLocalPort(QStringLiteral("127.0.0.1"), port, 3s)));
}

} // namespace
} // namespace tarvel
