#include "connection_routing/connection_routing.h"
#include "connection_routing/destination_traffic.h"
#include "connection_routing/route_author.h"
#include "test_support/async.h"

#include <gtest/gtest.h>
#include <vector>

using namespace tarvel;

namespace {

ConnectionInfo conn(QString id, QString host, QString ip, QStringList chains, std::int64_t up, std::int64_t down,
                    std::int64_t startSeconds, QString payload = {}) {
    ConnectionInfo c;
    c.id = std::move(id);
    c.host = std::move(host);
    c.destinationIP = std::move(ip);
    c.chains = std::move(chains);
    c.upload = up;
    c.download = down;
    c.start = Timestamp::fromSeconds(startSeconds);
    c.rulePayload = std::move(payload);
    return c;
}

} // namespace

TEST(ConnectionRouting, ClassifiesByTheFirstChainEntry) {
    struct Case {
        QStringList chains;
        std::optional<ConnectionRouting> expected;
    };
    const std::vector<Case> cases = {
        {{}, std::nullopt},
        {{""}, std::nullopt},
        {{"  "}, std::nullopt},
        {{"DIRECT"}, ConnectionRouting::direct},
        {{" direct ", "Proxy"}, ConnectionRouting::direct},
        {{"REJECT"}, ConnectionRouting::blocked},
        {{"REJECT-DROP", "Block"}, ConnectionRouting::blocked},
        {{"reject-tinygif"}, ConnectionRouting::blocked},
        {{"REJECTED"}, ConnectionRouting::tunnelled}, // only "reject" itself or "reject-..."
        {{"Tokyo 1", "DIRECT"}, ConnectionRouting::tunnelled},
        {{"PASS"}, ConnectionRouting::tunnelled},
    };
    for (const auto& c : cases) {
        ConnectionInfo info;
        info.chains = c.chains;
        EXPECT_EQ(connectionRouting(info), c.expected) << c.chains.join('|').toStdString();
    }
}

TEST(ConnectionRouting, GroupsByDestinationAndExitNewestFirst) {
    const QList<ConnectionInfo> connections = {
        conn("1", "example.com", "1.1.1.1", {"Tokyo", "Proxy"}, 10, 100, 100, "example.com"),
        conn("2", "example.com", "1.1.1.2", {"Osaka", "Proxy"}, 1, 2, 50, "example.com"),
        conn("3", " example.com ", "", {"Tokyo", "Auto"}, 5, 50, 300, "example.com"),
        conn("4", "", "10.0.0.7", {"DIRECT"}, 7, 8, 200, "10.0.0.0/8"),
        conn("5", "", "", {"Tokyo"}, 1000, 1000, 999), // no destination: not shown
        conn("6", "ads.example", "", {"REJECT-DROP"}, 0, 0, 150, "ads.example"),
        conn("7", "cdn.example", "", {}, 3, 4, 10),
        conn("8", "mixed.example", "", {"Tokyo"}, 1, 1, 20, "mixed.example"),
        conn("9", "mixed.example", "", {"Tokyo"}, 1, 1, 30, "MATCH"),
    };
    const auto rows = groupConnections(connections);
    ASSERT_EQ(rows.size(), 6);

    struct Row {
        QString destination;
        std::optional<ConnectionRouting> routing;
        QString node;
        std::int64_t connections, upload, download, latestStart;
        QString payload;
    };
    const std::vector<Row> expected = {
        {"example.com", ConnectionRouting::tunnelled, "Tokyo", 2, 15, 150, 300, "example.com"},
        {"10.0.0.7", ConnectionRouting::direct, "", 1, 7, 8, 200, "10.0.0.0/8"},
        {"ads.example", ConnectionRouting::blocked, "", 1, 0, 0, 150, "ads.example"},
        {"example.com", ConnectionRouting::tunnelled, "Osaka", 1, 1, 2, 50, "example.com"},
        {"mixed.example", ConnectionRouting::tunnelled, "Tokyo", 2, 2, 2, 30, ""},
        {"cdn.example", std::nullopt, "", 1, 3, 4, 10, ""},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& row = rows.at(static_cast<qsizetype>(i));
        const auto& want = expected[i];
        SCOPED_TRACE(want.destination.toStdString() + " via " + want.node.toStdString());
        EXPECT_EQ(row.destination, want.destination);
        EXPECT_EQ(row.routing, want.routing);
        EXPECT_EQ(row.node, want.node);
        EXPECT_EQ(row.connections, want.connections);
        EXPECT_EQ(row.upload, want.upload);
        EXPECT_EQ(row.download, want.download);
        EXPECT_EQ(row.latestStart, Timestamp::fromSeconds(want.latestStart));
        EXPECT_EQ(row.rulePayload, want.payload);
    }
    EXPECT_TRUE(groupConnections({}).isEmpty());
}

TEST(ConnectionRouting, RowsStartingTogetherKeepTheirFirstSeenOrder) {
    const auto rows =
        groupConnections({conn("1", "b.example", "", {"X"}, 0, 0, 5), conn("2", "a.example", "", {"X"}, 0, 0, 5),
                          conn("3", "c.example", "", {"X"}, 0, 0, 5)});
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].destination, "b.example");
    EXPECT_EQ(rows[1].destination, "a.example");
    EXPECT_EQ(rows[2].destination, "c.example");
}

TEST(ConnectionRouting, UserPayloadsAndAuthorship) {
    const auto payloads = rulePayloadsOf({
        "MATCH,DIRECT",
        "DOMAIN-SUFFIX,Example.COM,DIRECT",
        "IP-CIDR, 10.0.0.0/8 ,DIRECT,no-resolve",
        "PROCESS-PATH,/Applications/Zoom.app/Contents/MacOS/zoom.us,DIRECT",
        "DOMAIN, ,DIRECT",
        "",
        "DOMAIN-KEYWORD,ads",
    });
    EXPECT_EQ(payloads, (QSet<QString>{"example.com", "10.0.0.0/8", "/applications/zoom.app/contents/macos/zoom.us"}));

    struct Case {
        QString payload;
        std::optional<RouteAuthor> expected;
    };
    const std::vector<Case> cases = {
        {"example.com", RouteAuthor::user},
        {"EXAMPLE.com", RouteAuthor::user},
        {"  10.0.0.0/8 ", RouteAuthor::user},
        {"other.example", RouteAuthor::subscription},
        {"DIRECT", RouteAuthor::subscription},
        {"", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(routeAuthor(c.payload, payloads), c.expected) << c.payload.toStdString();
    }
}
