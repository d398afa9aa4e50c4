// Engaging and disengaging the emergency tunnel with real "dnstt-client" stand-in carriers and
// the real connection controller over a scripted engine.

#include "base/clock.h"
#include "data/dns_fallback/dns_fallback_controller.h"
#include "data/session/session_generation.h"
#include "engine_test_support/scripted_vpn_engine.h"
#include "test_support/async.h"
#include "test_support/processes.h"
#include "transport/dns_tunnel_exception.h"
#include "transport/dnstt_process_carrier.h"
#include "vpn_engine/engine_error_code.h"
#include "vpn_engine/engine_exception.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <vector>

namespace tarvel {
namespace {

using namespace std::chrono_literals;

// The tests drive engaging, disengaging and widening, then check which processes, engine calls and
// session are left. A Rig passes the carriers' script through environment variables, and the child
// processes record their starts in a file that the tests compare with the configuration given to
// the engine. Where a normal session must exist first, connectNormally brings it up and clears the
// engine's call log, so that later calls belong to the fall-back. Held connects and slow carriers
// stop an engagement at a chosen point.
const QString kKey = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
const QString kNormal = QStringLiteral(
    "proxies:\n  - {name: exit-1, type: socks5, server: 127.0.0.1, port: 1080}\n"
    "proxy-groups:\n  - {name: Proxy, type: select, proxies: [exit-1]}\nrules:\n  - MATCH,Proxy\n");

DnsResolver udp(const char* address) { return {DnsResolverKind::udp, QString::fromUtf8(address)}; }

// The other fields keep their defaults. The key is 64 hex digits long; the test of an invalid
// configuration replaces it with a short one.
DnsTunnelConfig tunnel(QList<DnsResolver> resolvers) {
    DnsTunnelConfig config;
    config.domain = QStringLiteral("t.example.com");
    config.pubkey = kKey;
    config.resolvers = std::move(resolvers);
    return config;
}

// Answers with the list it was built with, so the results do not depend on the DNS settings of the
// machine.
class FixedResolvers final : public SystemDnsResolvers {
public:
    explicit FixedResolvers(QList<DnsResolver> list) : m_list(std::move(list)) {}
    QCoro::Task<QList<DnsResolver>> current() override { co_return m_list; }

private:
    QList<DnsResolver> m_list;
};

using test::processGone;

struct Rig {
    // The profile is JSON keyed by resolver address as the carrier receives it, port included,
    // with "*" for all resolvers. The default system list holds one address without a port.
    explicit Rig(const char* profile = "{}", QList<DnsResolver> system = {udp("10.0.0.9")}) {
        events = dir.filePath(QStringLiteral("events.jsonl"));
        // Set before any carrier starts, because a child process gets its environment when it is
        // launched.
        qputenv("TARVEL_DNSTT_PROFILE", profile);
        qputenv("TARVEL_DNSTT_EVENTS", events.toUtf8());
        connection = std::make_shared<ConnectionController>(engine, nullptr, [](std::optional<SessionNote>) {},
                                                             std::nullopt, clock);
        fallback = std::make_shared<DnsFallbackController>(
            [] {
                return std::make_shared<DnsttProcessCarrier>(test::toolPath(QStringLiteral("dnstt-client")), 3000ms,
                                                             1000ms, 300ms);
            },
            connection, std::make_shared<FixedResolvers>(std::move(system)));
    }
    ~Rig() {
        // The carriers stop while the connection still exists, and the variables are cleared last
        // so that the next Rig does not inherit this script.
        test::await(fallback->stopAll());
        test::await(connection->dispose());
        qunsetenv("TARVEL_DNSTT_PROFILE");
        qunsetenv("TARVEL_DNSTT_EVENTS");
    }

    // ASSERT_EQ needs a void function and leaves only this one: if the connect did not succeed,
    // the calling test goes on with the call log uncleared.
    void connectNormally() {
        test::await(connection->connect(kNormal, RoutingMode::rule));
        ASSERT_EQ(connection->current().state, EngineState::connected);
        engine->clearCalls();
    }

    // Reads the whole file again on each call and keeps only the "started" events, in file order.
    // A file that was never created gives an empty list, which is how a test sees that nothing was
    // launched.
    [[nodiscard]] std::vector<Json> started() const {
        std::vector<Json> found;
        QFile file(events);
        if (file.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : file.readAll().split('\n')) {
                if (!line.trimmed().isEmpty()) {
                    Json event = Json::parse(line.toStdString());
                    if (event["event"] == "started") {
                        found.push_back(std::move(event));
                    }
                }
            }
        }
        return found;
    }

    [[nodiscard]] std::vector<qint64> carrierPids() const {
        std::vector<qint64> pids;
        for (const auto& carrier : fallback->carriers()) {
            // The cast holds because the Rig's factory makes no other kind of carrier. Callers
            // take the ids before the carriers are dropped, since the list is empty afterwards.
            pids.push_back(static_cast<const DnsttProcessCarrier&>(*carrier).processId());
        }
        return pids;
    }

    /// The configuration the engine was last connected with, as JSON.
    [[nodiscard]] Json lastSession() const {
        const auto connects = engine->callsOf(QStringLiteral("connect"));
        // The latest connect wins, and an empty call log gives a null Json instead of a parse
        // error.
        return connects.empty() ? Json() : Json::parse(connects.back().arguments.value(0).toStdString());
    }

    // Members are destroyed in reverse order, so the folder with the event file outlives the
    // controllers. The clock and the engine are ready before the constructor body uses them.
    QTemporaryDir dir;
    QString events;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<test::ScriptedVpnEngine> engine = std::make_shared<test::ScriptedVpnEngine>();
    std::shared_ptr<ConnectionController> connection;
    std::shared_ptr<DnsFallbackController> fallback;
};

// Hands the exception back so that a test can look at its kind and detail; an exception of another
// type passes through. The value returned after ADD_FAILURE only completes the function, and its
// kind is not one the callers expect.
DnsTunnelException tunnelFailure(QCoro::Task<void> task) {
    try {
        test::await(std::move(task));
    } catch (const DnsTunnelException& e) {
        return e;
    }
    ADD_FAILURE() << "no DnsTunnelException";
    return DnsTunnelException(DnsTunnelError::carrierStartFailed);
}

TEST(DnsFallbackControllerTest, EngageRunsTwoCarriersAndReconnectsInGlobalModeThroughThemUntilDisengaged) {
    Rig rig;
    rig.connectNormally();
    // Keeps the tunnel session's connect pending, so that busy can be observed in the middle of
    // the engagement.
    rig.engine->holdConnect();
    auto engaging = rig.fallback->engage(tunnel({udp("10.0.0.1:53"), udp("10.0.0.2:53")}));
    ASSERT_TRUE(test::spinUntil([&] { return rig.engine->waiting(QStringLiteral("connect")) == 1; }, 20s));
    EXPECT_TRUE(rig.fallback->busy());
    rig.engine->releaseConnect();
    test::await(std::move(engaging));
    EXPECT_FALSE(rig.fallback->busy());

    // The configured first resolver and the system's first one; never the rest.
    const auto started = rig.started();
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[0]["resolver"], "10.0.0.1:53");
    EXPECT_EQ(started[1]["resolver"], "10.0.0.9");
    ASSERT_EQ(rig.fallback->carriers().size(), 2u);

    // The normal session went first; the tunnel session came up in global mode on both ports.
    const QStringList names = rig.engine->callNames();
    ASSERT_GE(names.indexOf(QStringLiteral("connect")), 0);
    EXPECT_LT(names.indexOf(QStringLiteral("disconnect")), names.indexOf(QStringLiteral("connect")));
    const auto modes = rig.engine->callsOf(QStringLiteral("setRoutingMode"));
    ASSERT_FALSE(modes.empty());
    EXPECT_EQ(modes.back().arguments.value(0), QStringLiteral("global"));
    EXPECT_EQ(rig.connection->current().state, EngineState::connected);
    const Json session = rig.lastSession();
    ASSERT_EQ(session["proxies"].size(), 2u);
    // The proxies stand in the order of the carriers, and each port must be the one that the child
    // process reported for itself.
    EXPECT_EQ(session["proxies"][0]["port"], started[0]["port"]);
    EXPECT_EQ(session["proxies"][1]["port"], started[1]["port"]);
    EXPECT_EQ(session["proxy-groups"][0]["type"], "fallback");
    EXPECT_EQ(session["rules"], Json::parse(R"(["IP-CIDR,10.0.0.1/32,DIRECT","IP-CIDR,10.0.0.9/32,DIRECT","MATCH,GLOBAL"])"));

    const auto pids = rig.carrierPids();
    rig.engine->clearCalls();
    test::await(rig.fallback->disengage());
    // Disengaging ends the tunnel session and connects nothing in its place; bringing the normal
    // session back is left to the caller.
    EXPECT_EQ(rig.engine->callNames(), QStringList{QStringLiteral("disconnect")});
    EXPECT_TRUE(rig.fallback->carriers().empty());
    EXPECT_FALSE(rig.fallback->busy());
    for (qint64 pid : pids) {
        EXPECT_TRUE(test::spinUntil([&] { return processGone(pid); }, 5s));
    }
}

TEST(DnsFallbackControllerTest, CarriersThatDoNotStartAreSkippedAndNoneLeavesTheNormalSessionAlone) {
    {
        Rig rig(R"({"10.0.0.1:53":{"exitAtOnce":1}})");
        rig.connectNormally();
        test::await(rig.fallback->engage(tunnel({udp("10.0.0.1:53"), udp("10.0.0.2:53")})), 20s);
        EXPECT_EQ(rig.started().size(), 2u);
        ASSERT_EQ(rig.fallback->carriers().size(), 1u);
        const Json session = rig.lastSession();
        ASSERT_EQ(session["proxies"].size(), 1u);
        EXPECT_EQ(session["proxies"][0]["name"], "dnstt");
        // With a single carrier there is nothing to switch to, so the group is a plain select and
        // the proxy has no number in its name.
        EXPECT_EQ(session["proxy-groups"][0]["type"], "select");
        // Only the resolver that runs is kept outside the tunnel.
        EXPECT_EQ(session["rules"], Json::parse(R"(["IP-CIDR,10.0.0.9/32,DIRECT","MATCH,GLOBAL"])"));
    }
    {
        Rig rig(R"({"*":{"exitAtOnce":1}})");
        rig.connectNormally();
        const auto failure = tunnelFailure(rig.fallback->engage(tunnel({udp("10.0.0.1:53"), udp("10.0.0.2:53")})));
        EXPECT_EQ(failure.kind(), DnsTunnelError::carrierUnreachable);
        EXPECT_EQ(failure.detail(), std::nullopt);
        EXPECT_EQ(rig.started().size(), 2u);
        EXPECT_TRUE(rig.fallback->carriers().empty());
        EXPECT_FALSE(rig.fallback->busy());
        // The carriers are started before the normal session is touched, so when none comes up the
        // engine has received no call at all.
        EXPECT_TRUE(rig.engine->calls().empty());
        EXPECT_EQ(rig.connection->current().state, EngineState::connected);
    }
}

TEST(DnsFallbackControllerTest, AnEngagementWhoseSessionTheUserEndedConnectsNothingAndDropsItsCarriers) {
    const struct {
        const char* name;
        bool duringConnect; // else while the second carrier starts
    } cases[] = {{"while a carrier starts", false}, {"while the tunnel session connects", true}};
    for (const auto& c : cases) {
        // The system's carrier takes 1.5 s to listen, which leaves a window where the first
        // carrier is up and the engagement has not yet reached the session.
        Rig rig(R"({"10.0.0.9":{"listenDelayMs":1500}})");
        rig.connectNormally();
        if (c.duringConnect) {
            rig.engine->holdConnect();
        }
        bool served = true;
        int replaced = 0;
        DnsFallbackSessionHold hold;
        hold.stillServed = [&served] { return served; };
        // Gives a token while the session is still the user's and null once it is not. The lambdas
        // refer to locals of this loop pass, so the engagement has to be awaited before the pass
        // ends.
        hold.replace = [&]() -> std::shared_ptr<void> {
            ++replaced;
            return served ? std::make_shared<int>(0) : nullptr;
        };
        auto engaging = rig.fallback->engage(tunnel({udp("10.0.0.1:53")}), hold);
        ASSERT_TRUE(test::spinUntil(
            [&] {
                // One carrier in the list means that the first has started and the slow one is
                // still pending.
                return c.duringConnect ? rig.engine->waiting(QStringLiteral("connect")) == 1
                                       : rig.fallback->carriers().size() == 1;
            },
            20s))
            << c.name;
        const auto pids = rig.carrierPids();
        // Changed before the held connect is released, so the engagement finds the session gone
        // when it resumes.
        served = false;
        if (c.duringConnect) {
            rig.engine->releaseConnect();
        }
        EXPECT_THROW(test::await(std::move(engaging), 20s), StaleSessionStep) << c.name;
        EXPECT_TRUE(rig.fallback->carriers().empty()) << c.name;
        EXPECT_FALSE(rig.fallback->busy()) << c.name;
        for (qint64 pid : pids) {
            EXPECT_TRUE(test::spinUntil([&] { return processGone(pid); }, 5s)) << c.name;
        }
        // Not checked in the other case, where the normal session has already been replaced by the
        // time the connect is held.
        if (!c.duringConnect) {
            // The normal session is left to the user's own Disconnect.
            EXPECT_EQ(replaced, 0) << c.name;
            EXPECT_TRUE(rig.engine->calls().empty()) << c.name;
        }
    }
}

TEST(DnsFallbackControllerTest, AnInvalidConfigurationFailsBeforeAnythingStarts) {
    Rig rig;
    rig.connectNormally();
    DnsTunnelConfig config = tunnel({udp("10.0.0.1:53")});
    config.pubkey = QStringLiteral("short");
    const auto failure = tunnelFailure(rig.fallback->engage(config));
    EXPECT_EQ(failure.kind(), DnsTunnelError::invalidConfig);
    // The key is checked before the first launch, so the event file does not even exist.
    EXPECT_TRUE(rig.started().empty());
    EXPECT_TRUE(rig.engine->calls().empty());
    EXPECT_FALSE(rig.fallback->busy());
}

TEST(DnsFallbackControllerTest, AFailedSessionChangeDisposesTheCarriersAndPropagates) {
    {
        // The tunnel session's connect fails: the carriers go, the failure reaches the caller.
        Rig rig;
        rig.connectNormally();
        // Set after the normal connect, so that the failure falls on the tunnel session's connect
        // and not on that one.
        rig.engine->failNext(QStringLiteral("connect"), EngineException(EngineErrorCode::coreStartFailed));
        EXPECT_THROW(test::await(rig.fallback->engage(tunnel({udp("10.0.0.1:53")})), 20s), std::exception);
        EXPECT_EQ(rig.started().size(), 2u);
        EXPECT_TRUE(rig.fallback->carriers().empty());
        EXPECT_FALSE(rig.fallback->busy());
    }
    {
        // A disengagement whose disconnect fails still disposes the carriers.
        Rig rig;
        // Engages without a normal session before it, which also shows that an engagement can
        // start from a disconnected state.
        test::await(rig.fallback->engage(tunnel({udp("10.0.0.1:53")})), 20s);
        ASSERT_EQ(rig.fallback->carriers().size(), 2u);
        const auto pids = rig.carrierPids();
        // Set only now, so that the failure meets the disconnect made by disengage and not one
        // made while engaging.
        rig.engine->failNext(QStringLiteral("disconnect"), EngineException(EngineErrorCode::coreStartFailed));
        EXPECT_THROW(test::await(rig.fallback->disengage()), std::exception);
        EXPECT_TRUE(rig.fallback->carriers().empty());
        EXPECT_FALSE(rig.fallback->busy());
        for (qint64 pid : pids) {
            EXPECT_TRUE(test::spinUntil([&] { return processGone(pid); }, 5s));
        }
    }
}

TEST(DnsFallbackControllerTest, WideningPutsTheSystemResolversSecondAndAddsThePublicOnes) {
    const DnsResolver a = udp("10.0.0.1:53");
    const DnsResolver b = udp("10.0.0.2:53");
    const DnsResolver s = udp("10.0.0.9");
    const auto publicOnes = emergencyDnsTunnelResolvers();
    ASSERT_EQ(publicOnes.size(), 3);
    for (const auto& r : publicOnes) {
        EXPECT_EQ(r.kind, DnsResolverKind::udp);
        EXPECT_TRUE(r.address.endsWith(QStringLiteral(":53")));
    }
    const struct {
        const char* name;
        QList<DnsResolver> configured;
        // None is passed on as a null pointer, which is a different case from a source that
        // answers with an empty list.
        std::optional<QList<DnsResolver>> system; // none: no system resolvers at all
        QList<DnsResolver> expected;
    } cases[] = {
        {"no system resolvers", {a}, std::nullopt, QList<DnsResolver>{a} + publicOnes},
        {"system second, duplicates by address", {a, b}, QList<DnsResolver>{s, udp("10.0.0.1"), udp("not an address:x")},
         QList<DnsResolver>{a, s, b} + publicOnes},
        {"nothing new keeps the configured order",
         {publicOnes[1], a, s, publicOnes[0], publicOnes[2]}, QList<DnsResolver>{s},
         {publicOnes[1], a, s, publicOnes[0], publicOnes[2]}},
        {"none configured", {}, QList<DnsResolver>{s}, QList<DnsResolver>{s} + publicOnes},
    };
    for (const auto& c : cases) {
        auto engine = std::make_shared<test::ScriptedVpnEngine>();
        auto connection = std::make_shared<ConnectionController>(engine, nullptr, [](std::optional<SessionNote>) {},
                                                                  std::nullopt, std::make_shared<FakeClock>());
        std::shared_ptr<SystemDnsResolvers> system;
        if (c.system) {
            system = std::make_shared<FixedResolvers>(*c.system);
        }
        // The factory makes no carrier, because widening only works out a configuration and
        // nothing here engages.
        auto fallback = std::make_shared<DnsFallbackController>([] { return nullptr; }, connection, system);
        DnsTunnelConfig config = tunnel(c.configured);
        // A value other than the default, so that the comparison below would notice if widening
        // lost it.
        config.utls = QStringLiteral("Chrome");
        const DnsTunnelConfig widened = test::await(fallback->widenResolvers(config));
        EXPECT_EQ(widened.resolvers, c.expected) << c.name;
        // Putting the configured resolvers back must give the original configuration, which proves
        // that no other field changed.
        EXPECT_EQ(widened.withResolvers(config.resolvers), config) << c.name;
        test::await(connection->dispose());
    }
}

} // namespace
} // namespace tarvel
