// The recovery's probe of the normal server: only a server the tunnel's core configuration keeps
// outside the tunnel is tried, since any other connect would run through the tunnel and "succeed".

#include "data/dns_fallback/normal_channel_probe.h"
#include "test_support/async.h"
#include "transport/dns_tunnel_clash_config.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

namespace tarvel {
namespace {

using namespace std::chrono_literals;

// The domain, key and resolver are fixed, so the cases below differ only in the mode and the
// outbound.
DnsTunnelConfig withOutbound(DnsTunnelMode mode, std::optional<Json> outbound) {
    DnsTunnelConfig config;
    config.domain = QStringLiteral("t.example.com");
    config.pubkey = QString(64, QLatin1Char('a'));
    config.resolvers = {{DnsResolverKind::udp, QStringLiteral("10.0.0.1:53")}};
    config.mode = mode;
    config.outbound = std::move(outbound);
    return config;
}

TEST(NormalChannelProbeTest, OnlyAServerRoutedAroundTheTunnelIsProbed) {
    QTcpServer listener;
    // Port 0 lets the system pick a free port, so the test does not depend on a fixed one being
    // available.
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    const int port = listener.serverPort();
    // Listening and closing again yields a port number on which nothing listens, so a connect to
    // it is refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const int refused = closed.serverPort();
    closed.close();
    // A null server leaves the key out altogether, and the port stays a Json value so that a case
    // can pass text or a number out of range.
    auto outbound = [](Json server, Json port) {
        Json o = Json::object();
        o["type"] = "vless";
        if (!server.is_null()) {
            o["server"] = std::move(server);
        }
        o["port"] = std::move(port);
        return o;
    };

    // The case past 65535 guards against narrowing: with a listener on 50000 the outbound says
    // 115536, whose low 16 bits are 50000 again, so a cast to 16 bits would connect and report
    // true.
    const struct {
        const char* name;
        std::optional<DnsTunnelConfig> config;
        bool expected;
    } cases[] = {
        {"an IPv4 literal in transport mode", withOutbound(DnsTunnelMode::transport, outbound("127.0.0.1", port)), true},
        {"a refused port", withOutbound(DnsTunnelMode::transport, outbound("127.0.0.1", refused)), false},
        {"a host name would go through the tunnel", withOutbound(DnsTunnelMode::transport, outbound("localhost", port)),
         false},
        {"egress mode routes the server through the tunnel", withOutbound(DnsTunnelMode::egress, outbound("127.0.0.1", port)),
         false},
        {"no outbound", withOutbound(DnsTunnelMode::transport, std::nullopt), false},
        {"no configuration", std::nullopt, false},
        {"no server", withOutbound(DnsTunnelMode::transport, outbound(nullptr, port)), false},
        {"a port as text", withOutbound(DnsTunnelMode::transport, outbound("127.0.0.1", std::to_string(port))), false},
        {"a port past 65535 that would wrap onto the listener",
         withOutbound(DnsTunnelMode::transport, outbound("127.0.0.1", port + 65536)), false},
        {"port zero", withOutbound(DnsTunnelMode::transport, outbound("127.0.0.1", 0)), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(test::await(probeNormalChannelDirect(c.config, 5000ms)), c.expected) << c.name;
        // The listener learns of a connection through the event loop, so the loop runs before the
        // pending connections are asked for.
        test::spinFor(20ms);
        // A connect that was not made must not have reached the listener.
        const bool reached = listener.hasPendingConnections();
        EXPECT_EQ(reached, c.expected) << c.name;
        // The listener is shared by all the cases, so a connection left queued here would count as
        // reached in the next one.
        while (QTcpSocket* s = listener.nextPendingConnection()) {
            delete s;
        }
    }
}

TEST(NormalChannelProbeTest, TheProbeAndTheTunnelsRouteExclusionAgree) {
    // The probe tries exactly the server that the tunnel's configuration routes around itself.
    const std::optional<Json> outbound = Json::parse(R"({"type":"vless","server":"203.0.113.7","port":443})");
    for (auto mode : {DnsTunnelMode::transport, DnsTunnelMode::egress}) {
        const DnsTunnelConfig config = withOutbound(mode, outbound);
        const Json session = Json::parse(buildDnsTunnelClashConfig(config, {{QStringLiteral("127.0.0.1"), 7000}}));
        // An absent key reads as an empty list, so a configuration that excludes nothing counts as
        // not routing around the server.
        const Json& excluded = session["tun"].value("route-exclude-address", Json::array());
        // The exclusion is a network prefix, and /32 covers the one IPv4 address of the outbound.
        const bool routedAround = std::find(excluded.begin(), excluded.end(), "203.0.113.7/32") != excluded.end();
        EXPECT_EQ(routedAround, directOutboundServer(config).has_value()) << dnsTunnelModeName(mode).toStdString();
        // The comparison above would also hold if both sides were false in both modes; this one
        // fixes which mode excludes the server.
        EXPECT_EQ(routedAround, mode == DnsTunnelMode::transport);
    }
}

} // namespace
} // namespace tarvel
