// The controller client against the stand-in core, over real HTTP and WebSocket.
#include "engine_test_support/standin_core.h"
#include "mihomo/controller_connection_error.h"
#include "mihomo/controller_probe.h"
#include "mihomo/mihomo_rest_client.h"
#include "base/yaml_json.h"
#include "test_support/async.h"
#include "vpn_engine/engine_error_code.h"
#include "vpn_engine/engine_rest_exception.h"

#include <QTimer>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

using namespace tarvel;
using namespace tarvel::test;

namespace {

Json clientTestConfig() {
    return Json::parse(R"J({
      "mixed-port": 0, "mode": "rule", "log-level": "debug",
      "tun": {"enable": true, "stack": "gvisor"},
      "proxies": [
        {"name": "HK/01 (a)", "type": "ss", "server": "203.0.113.1", "port": 8388, "cipher": "aes-128-gcm", "password": "p"},
        {"name": "JP 🍣", "type": "vmess", "server": "203.0.113.2", "port": 443, "uuid": "u"}
      ],
      "proxy-providers": {"sub": {"type": "inline", "payload": [
        {"name": "P1", "type": "socks5", "server": "h", "port": 1},
        {"name": "JP 🍣", "type": "socks5", "server": "h", "port": 1}]}},
      "proxy-groups": [
        {"name": "Proxy", "type": "select", "proxies": ["HK/01 (a)", "JP 🍣"]},
        {"name": "Auto", "type": "url-test", "proxies": ["HK/01 (a)", "JP 🍣"], "use": ["sub"]}
      ],
      "rules": ["DOMAIN-SUFFIX,example.com,Proxy", "MATCH,DIRECT"]
    })J");
}

template <typename T>
std::exception_ptr failureOf(QCoro::Task<T> task) {
    try {
        await(std::move(task));
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// The code and status of an EngineRestException, or a failed expectation.
std::pair<QString, std::optional<int>> restError(std::exception_ptr error) {
    if (!error) {
        ADD_FAILURE() << "the call did not fail";
        return {};
    }
    try {
        std::rethrow_exception(error);
    } catch (const EngineRestException& e) {
        return {e.code(), e.httpStatus()};
    } catch (const std::exception& e) {
        ADD_FAILURE() << "another failure: " << e.what();
    }
    return {};
}

using Code = std::pair<QString, std::optional<int>>;
Code code(QLatin1StringView text, std::optional<int> status = std::nullopt) { return {QString(text), status}; }

class MihomoRestClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        StandinCoreOptions options;
        options.config = clientTestConfig();
        core = std::make_unique<StandinCore>(std::move(options));
        core->start();
        rest = std::make_unique<MihomoRestClient>(core->host(), core->port(), core->secret());
    }
    void TearDown() override {
        if (rest) {
            await(rest->close());
        }
    }
    std::unique_ptr<StandinCore> core;
    std::unique_ptr<MihomoRestClient> rest;
};

} // namespace

TEST_F(MihomoRestClientTest, ReadsAndWritesOfTheRunningCore) {
    EXPECT_EQ(await(rest->version()), "v1.19.31");
    EXPECT_EQ(await(rest->routingMode()), RoutingMode::rule);
    EXPECT_TRUE(await(rest->tunEnabled()));

    await(rest->setMode(RoutingMode::global));
    EXPECT_EQ(await(rest->routingMode()), RoutingMode::global);
    await(rest->setTun());
    EXPECT_FALSE(await(rest->tunEnabled()));

    Json next = clientTestConfig();
    next["mode"] = "direct";
    next["proxies"].push_back(Json::parse(R"J({"name": "US", "type": "trojan", "server": "s", "port": 1, "password": "p"})J"));
    await(rest->loadConfig(QString::fromStdString(next.dump())));
    EXPECT_EQ(await(rest->routingMode()), RoutingMode::direct);
    EXPECT_TRUE(await(rest->tunEnabled()));

    const Json proxies = await(rest->proxies());
    EXPECT_TRUE(proxies.contains("US"));
    EXPECT_EQ(proxies.begin().key(), "DIRECT"); // the core's order is kept

    await(rest->selectProxy(QStringLiteral("Proxy"), QStringLiteral("JP 🍣")));
    EXPECT_EQ(await(rest->proxies())["Proxy"]["now"], "JP 🍣");

    const auto snapshot = await(rest->connectionsSnapshot());
    EXPECT_TRUE(snapshot.connections.isEmpty());
    await(rest->closeConnections());
}

TEST_F(MihomoRestClientTest, DelaysAndGroupDelays) {
    core->scriptDelays({{"nodes", {{"HK/01 (a)", 120}, {"JP 🍣", 80.9}, {"P1", "timeout"}}}});
    EXPECT_EQ(await(rest->delay(QStringLiteral("HK/01 (a)"))), 120);
    EXPECT_EQ(await(rest->delay(QStringLiteral("JP 🍣"))), 80); // truncated
    EXPECT_EQ(await(rest->delay(QStringLiteral("P1"))), std::nullopt);
    EXPECT_EQ(await(rest->delay(QStringLiteral("nobody"))), std::nullopt);

    const auto group = await(rest->groupDelay(QStringLiteral("Auto")));
    ASSERT_TRUE(group.has_value());
    EXPECT_EQ(*group, (DelayMap{{QStringLiteral("HK/01 (a)"), 120}, {QStringLiteral("JP 🍣"), 80}}));

    core->scriptDelays({{"groups", {{"Auto", "timeout"}}}});
    EXPECT_EQ(await(rest->groupDelay(QStringLiteral("Auto"))), DelayMap{}); // 504: empty, not none
    core->overrideAnswer("GET", "/group/Auto/delay", 503, R"J({"message":"busy"})J", 1);
    EXPECT_EQ(await(rest->groupDelay(QStringLiteral("Auto"))), std::nullopt);
    core->overrideAnswer("GET", "/group/Auto/delay", 200, R"J({"HK/01 (a)": 120, "JP 🍣": "fast", "P1": 7.7})J", 1);
    EXPECT_EQ(await(rest->groupDelay(QStringLiteral("Auto"))),
              (DelayMap{{QStringLiteral("HK/01 (a)"), 120}, {QStringLiteral("P1"), 7}}));
    core->overrideAnswer("GET", "/group/Auto/delay", 200, "[1,2]", 1);
    EXPECT_EQ(await(rest->groupDelay(QStringLiteral("Auto"))), std::nullopt);

    for (const char* body : {R"J({"delay": "soon"})J", R"J({"other": 1})J", "[]", "not json"}) {
        core->overrideAnswer("GET", "/proxies/JP%20%F0%9F%8D%A3/delay", 200, body, 1);
        EXPECT_EQ(await(rest->delay(QStringLiteral("JP 🍣"))), std::nullopt) << body;
    }
}

TEST_F(MihomoRestClientTest, ReadRuleAndWriteRule) {
    const std::vector<std::tuple<QByteArray, QByteArray, int, QByteArray, Code>> cases = {
        {"GET", "/configs", 503, R"J({"mode":"rule"})J", code(EngineErrorCode::controllerUnreachable, 503)},
        {"GET", "/configs", 200, "[1, 2]", code(EngineErrorCode::controllerUnreachable, 200)},
        {"GET", "/configs", 200, "", code(EngineErrorCode::controllerUnreachable, 200)},
        {"GET", "/configs", 200, R"J({"mode":"Rule"})J", code(EngineErrorCode::configInvalid)},
        {"GET", "/configs", 200, R"J({"mode":7})J", code(EngineErrorCode::configInvalid)},
    };
    for (const auto& [method, path, status, body, expected] : cases) {
        core->overrideAnswer(method, path, status, body, 1);
        EXPECT_EQ(restError(failureOf(rest->routingMode())), expected) << body.toStdString();
    }

    core->overrideAnswer("GET", "/configs", 200, R"J({"mode":"rule"})J", 1);
    EXPECT_FALSE(await(rest->tunEnabled())); // no "tun" at all
    core->overrideAnswer("GET", "/configs", 200, R"J({"tun":true})J", 1);
    EXPECT_FALSE(await(rest->tunEnabled()));
    core->overrideAnswer("GET", "/configs", 200, R"J({"tun":{"enable":"true"}})J", 1);
    EXPECT_FALSE(await(rest->tunEnabled()));

    core->overrideAnswer("GET", "/version", 200, R"J({"version": 1})J", 1);
    EXPECT_EQ(restError(failureOf(rest->version())), code(EngineErrorCode::controllerUnreachable, 200));
    core->overrideAnswer("GET", "/proxies", 200, R"J({"proxies": []})J", 1);
    EXPECT_EQ(restError(failureOf(rest->proxies())), code(EngineErrorCode::controllerUnreachable, 200));

    // Writes: anything below 400 is success, 400 and above is "config_invalid" with the status.
    core->overrideAnswer("PATCH", "/configs", 302, "", 1);
    await(rest->setMode(RoutingMode::direct));
    core->overrideAnswer("PATCH", "/configs", 399, "", 1);
    await(rest->setTun());
    for (int status : {400, 404, 500}) {
        core->overrideAnswer("PUT", "/configs", status, R"J({"message":"no"})J", 1);
        EXPECT_EQ(restError(failureOf(rest->loadConfig(QStringLiteral("{}")))), code(EngineErrorCode::configInvalid, status));
    }
    // The core's own refusal of a bad configuration.
    EXPECT_EQ(restError(failureOf(rest->loadConfig(QStringLiteral("mode: sideways")))),
              code(EngineErrorCode::configInvalid, 400));
    EXPECT_EQ(restError(failureOf(rest->selectProxy(QStringLiteral("Proxy"), QStringLiteral("nobody")))),
              code(EngineErrorCode::configInvalid, 400));
}

TEST_F(MihomoRestClientTest, WrongSecretAndNoController) {
    MihomoRestClient wrong(core->host(), core->port(), QStringLiteral("not-the-secret"));
    EXPECT_EQ(restError(failureOf(wrong.version())), code(EngineErrorCode::controllerUnreachable, 401));
    EXPECT_EQ(restError(failureOf(wrong.setMode(RoutingMode::global))), code(EngineErrorCode::configInvalid, 401));
    await(wrong.closeConnections()); // never fails

    // No answer at all is the HTTP client's own failure, not an engine code.
    MihomoRestClient nobody(QStringLiteral("127.0.0.1"), StandinCore::freePort(), core->secret());
    const auto error = failureOf(nobody.version());
    ASSERT_TRUE(error);
    EXPECT_THROW(std::rethrow_exception(error), ControllerConnectionError);
    EXPECT_THROW(await(nobody.delay(QStringLiteral("x"))), ControllerConnectionError);
    EXPECT_THROW(await(nobody.groupDelay(QStringLiteral("x"))), ControllerConnectionError);
    await(nobody.closeConnections());
    await(nobody.close());
    EXPECT_THROW(await(nobody.version()), ControllerConnectionError); // closed
}

TEST_F(MihomoRestClientTest, TheProbeTellsARunningControllerFromAnEmptyPort) {
    using namespace std::chrono_literals;
    EXPECT_TRUE(await(controllerListening(core->host(), core->port(), 3s)));
    // A refusal is the answer itself: one that waited out its bound would fail the wait for it.
    EXPECT_FALSE(await(controllerListening(QStringLiteral("127.0.0.1"), StandinCore::freePort(), 24h)));
    EXPECT_FALSE(await(controllerListening(QStringLiteral("127.0.0.1"), 0, 3s)));
    EXPECT_FALSE(await(controllerListening(QStringLiteral("127.0.0.1"), 70000, 3s)));
}

TEST_F(MihomoRestClientTest, CallersCanBoundACall) {
    // The core holds its answer for the probe's whole time-out (a 504, not a connection error):
    // only the bound or the abort can end these calls with one.
    core->scriptDelays({{"nodes", {{"HK/01 (a)", {{"delay", 10}, {"waitMs", 600000}}}}}});
    rest->setCallTimeout(std::chrono::milliseconds(300));
    EXPECT_THROW(await(rest->delay(QStringLiteral("HK/01 (a)"))), ControllerConnectionError);

    rest->setCallTimeout(std::nullopt);
    QTimer::singleShot(200, [this] { rest->abortInFlight(); });
    EXPECT_THROW(await(rest->delay(QStringLiteral("HK/01 (a)"))), ControllerConnectionError);
    EXPECT_EQ(await(rest->version()), "v1.19.31"); // the client goes on after an abort
}

TEST_F(MihomoRestClientTest, TopologyOrderHistoryAndProviders) {
    const ProxyTopology live = await(rest->topology());
    QStringList names;
    for (const auto& group : live.groups) {
        names.append(group.name);
    }
    EXPECT_EQ(names, (QStringList{"Proxy", "Auto", "GLOBAL"}));
    EXPECT_EQ(live.groups[0].kind, ProxyGroupKind::selector);
    EXPECT_EQ(live.groups[0].now, "HK/01 (a)");
    EXPECT_EQ(live.groups[1].kind, ProxyGroupKind::urlTest);
    EXPECT_EQ(live.groups[1].all, (QStringList{"HK/01 (a)", "JP 🍣", "P1"}));
    ASSERT_TRUE(live.nodes.count("P1")); // listed only by its provider
    EXPECT_EQ(live.nodes.at("P1").type, "Socks5");
    EXPECT_EQ(live.nodes.at("JP 🍣").type, "Vmess"); // the provider's namesake does not replace it
    EXPECT_EQ(live.nodes.at("HK/01 (a)").type, "Shadowsocks");

    // GLOBAL listing B and A with the core listing A, B, C, GLOBAL gives B, A, C, GLOBAL.
    core->overrideAnswer("GET", "/proxies", 200, R"J({"proxies": {
        "A": {"type": "Selector", "now": "x", "all": ["x"]},
        "B": {"type": "URLTest", "all": ["x"], "history": [{"delay": 0, "time": "2026-01-02T03:04:05.5Z"}]},
        "C": {"type": "Fallback", "all": ["x", 7]},
        "GLOBAL": {"type": "Selector", "now": "B", "all": ["B", "nobody", "A", "B"]},
        "x": {"type": "Shadowsocks", "history": [{"delay": 5}, {"delay": 42.8, "time": "2026-01-02T03:04:05+02:00"}],
              "udp": true, "extra": {"type": 7, "all": {"now": 1}}, "name": "not x"},
        "y": {"history": [{"delay": 30, "time": "yesterday"}]},
        "z": "not an object"}})J");
    core->overrideAnswer("GET", "/providers/proxies", 200, R"J({"providers": {
        "p": {"vehicleType": "File", "proxies": [{"name": "x", "type": "Http"}, {"name": "w", "udp": [1]},
                          {"name": "", "type": "Http"},
                          {"name": "v", "type": 3}, "junk"]},
        "q": {"proxies": "none"}}})J");
    const ProxyTopology scripted = await(rest->topology());
    names.clear();
    for (const auto& group : scripted.groups) {
        names.append(group.name);
    }
    EXPECT_EQ(names, (QStringList{"B", "A", "C", "GLOBAL"}));
    EXPECT_EQ(scripted.groups[1].now, "x");
    EXPECT_EQ(scripted.groups[0].now, std::nullopt);
    EXPECT_EQ(scripted.groups[2].all, QStringList{"x"}); // only text members
    EXPECT_EQ(scripted.nodes.at("x").type, "Shadowsocks");
    EXPECT_EQ(scripted.nodes.at("x").lastDelay, 42);
    EXPECT_EQ(scripted.nodes.at("x").lastDelayAt, Timestamp::parseIso8601(QStringLiteral("2026-01-02T01:04:05Z")));
    EXPECT_EQ(scripted.nodes.at("B").lastDelay, std::nullopt); // a failed test keeps its time only
    EXPECT_TRUE(scripted.nodes.at("B").lastDelayAt.has_value());
    EXPECT_EQ(scripted.nodes.at("y").type, "");
    EXPECT_EQ(scripted.nodes.at("y").lastDelay, 30);
    EXPECT_EQ(scripted.nodes.at("y").lastDelayAt, std::nullopt);
    EXPECT_EQ(scripted.nodes.count("z"), 0u);
    EXPECT_TRUE(scripted.nodes.count("w"));
    EXPECT_EQ(scripted.nodes.count("v"), 0u);
    EXPECT_EQ(scripted.nodes.count(""), 0u);

    // A broken provider listing is skipped; a non-text type or "now" fails the whole read.
    core->overrideAnswer("GET", "/providers/proxies", 500, "", 1);
    EXPECT_EQ(await(rest->topology()).groups.size(), 4);
    core->overrideAnswer("GET", "/proxies", 200, R"J({"proxies": {"A": {"type": 1, "all": []}}})J", 1);
    EXPECT_EQ(restError(failureOf(rest->topology())), code(EngineErrorCode::controllerUnreachable, 200));
    core->overrideAnswer("GET", "/proxies", 200, R"J({"proxies": {"A": {"type": "Selector", "now": 1, "all": []}}})J", 1);
    EXPECT_EQ(restError(failureOf(rest->topology())), code(EngineErrorCode::controllerUnreachable, 200));
}

TEST_F(MihomoRestClientTest, ConnectionsParser) {
    core->call("POST", "/standin/connections", {{"connections", Json::parse(R"J([
        {"id": "a", "upload": 10.9, "download": 20, "start": "2026-01-02T03:04:05.25+01:00",
         "chains": ["HK", 3, "Proxy"], "rulePayload": "example.com",
         "metadata": {"host": "example.com", "destinationIP": "203.0.113.5"}},
        {"id": "b", "start": "not a time", "metadata": "junk"},
        {"id": 7},
        {"noid": true},
        "junk"])J")}});
    const auto snapshot = await(rest->connectionsSnapshot());
    ASSERT_EQ(snapshot.connections.size(), 2);
    const ConnectionInfo& a = snapshot.connections[0];
    EXPECT_EQ(a.id, "a");
    EXPECT_EQ(a.upload, 10);
    EXPECT_EQ(a.download, 20);
    EXPECT_EQ(a.start, Timestamp::parseIso8601(QStringLiteral("2026-01-02T02:04:05.250Z")));
    EXPECT_EQ(a.chains, (QStringList{"HK", "Proxy"}));
    EXPECT_EQ(a.node(), "HK");
    EXPECT_EQ(a.host, "example.com");
    EXPECT_EQ(a.destinationIP, "203.0.113.5");
    EXPECT_EQ(a.rulePayload, "example.com");
    const ConnectionInfo& b = snapshot.connections[1];
    EXPECT_EQ(b.start, Timestamp::epoch());
    EXPECT_EQ(b.upload, 0);
    EXPECT_TRUE(b.chains.isEmpty());
    EXPECT_TRUE(b.host.isEmpty());

    core->call("POST", "/standin/connections",
               {{"replace", true}, {"connections", Json::parse(R"J([{"id": "c", "metadata": {"host": 5}}])J")}});
    EXPECT_EQ(restError(failureOf(rest->connectionsSnapshot())), code(EngineErrorCode::controllerUnreachable, 200));
    core->overrideAnswer("GET", "/connections", 200, R"J({"connections": null})J", 1);
    EXPECT_TRUE(await(rest->connectionsSnapshot()).connections.isEmpty());
}

TEST_F(MihomoRestClientTest, WireForm) {
    core->clearRequests();
    await(rest->version());
    await(rest->setMode(RoutingMode::rule));
    await(rest->loadConfig(QString::fromStdString(clientTestConfig().dump())));
    EXPECT_TRUE(failureOf(rest->selectProxy(QStringLiteral("HK/01 (a)"), QStringLiteral("x")))); // not a group
    await(rest->delay(QStringLiteral("JP 🍣")));
    await(rest->groupDelay(QStringLiteral("HK/01 (a)")));
    await(rest->closeConnections());
    const auto requests = core->requests();
    ASSERT_EQ(requests.size(), 7u);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"GET", "/version"},
        {"PATCH", "/configs"},
        {"PUT", "/configs?force=true"},
        {"PUT", "/proxies/HK%2F01%20(a)"},
        {"GET", "/proxies/JP%20%F0%9F%8D%A3/delay?url=http%3A%2F%2Fwww.gstatic.com%2Fgenerate_204&timeout=10000"},
        {"GET", "/group/HK%2F01%20(a)/delay?url=http%3A%2F%2Fwww.gstatic.com%2Fgenerate_204&timeout=10000"},
        {"DELETE", "/connections"},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(requests[i]["method"], expected[i].first);
        EXPECT_EQ(requests[i]["target"], expected[i].second);
        EXPECT_EQ(requestHeader(requests[i], "Authorization"), "Bearer " + core->secret().toStdString());
        EXPECT_EQ(requestHeader(requests[i], "Content-Type"), "application/json") << expected[i].first;
    }
    EXPECT_EQ(Json::parse(requests[1]["body"].get<std::string>()), (Json{{"mode", "rule"}}));
    const Json put = Json::parse(requests[2]["body"].get<std::string>());
    EXPECT_EQ(Json::parse(put["payload"].get<std::string>()), clientTestConfig());
    EXPECT_EQ(Json::parse(requests[3]["body"].get<std::string>()), (Json{{"name", "x"}}));
    EXPECT_EQ(MihomoRestClient::encodeName(QStringLiteral("a-_.!~*'()b %/?")), "a-_.!~*'()b%20%25%2F%3F");

    core->clearRequests();
    auto logs = rest->logStream(CoreLogLevel::warning);
    ASSERT_TRUE(spinUntil([&] { return core->state()["logSockets"] == 1; }));
    const auto upgrade = core->requests();
    ASSERT_EQ(upgrade.size(), 1u);
    EXPECT_EQ(upgrade[0]["target"], "/logs?token=" + core->secret().toStdString() + "&level=warning");
}

TEST(MihomoRestClientBody, AConfigurationTreeGivesTheSameBodyAsItsText) {
    Json config = clientTestConfig();
    config["quote\" key\\"] = "a \"b\" \\ c \n\t\x01 \xC3\xA9 \xF0\x9F\x90\xBE";
    config["not utf-8"] = "\xED\xA0\x80 \xFF";
    config["mixed"] = Json::array({1, 2.5, true, nullptr, "x\\y", Json::object(), Json::array()});
    config["\xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87 \xF0\x9F\x90\xBE"] =
        Json::array({-7, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::uint64_t>::max(), -0.0, 1e300,
                     Json::object({{"\x7F", Json::array({Json::object({{"", ""}})})}})});
    for (const Json& value : {config, Json("just \"text\""), Json(42), Json()}) {
        const QByteArray body = MihomoRestClient::configLoadBody(value);
        EXPECT_EQ(body, MihomoRestClient::configLoadBody(toJsonText(value)));
        EXPECT_EQ(Json::parse(body.toStdString())["payload"].get<std::string>(), toJsonText(value));
    }
}

TEST_F(MihomoRestClientTest, TrafficStream) {
    // Quiet the core's own ticker first, so only the scripted frames arrive however slow the machine is.
    core->call("POST", "/standin/traffic", {{"intervalMs", 100000}});
    std::vector<Traffic> frames;
    bool done = false;
    auto subscription = rest->trafficStream().listen([&](const Traffic& t) { frames.push_back(t); }, {},
                                                     [&] { done = true; });
    ASSERT_TRUE(spinUntil([&] { return core->state()["trafficSockets"] == 1; }));
    core->call("POST", "/standin/traffic",
               {{"intervalMs", 100000},
                {"frames", Json::array({Json{{"up", 1.9}, {"down", 2}}, Json{{"up", "1"}, {"down", 2}}, "garbage",
                                        Json{{"up", 3}, {"down", 4}, {"upTotal", 30}, {"downTotal", 40.5}},
                                        Json{{"up", 5}}})}});
    ASSERT_TRUE(spinUntil([&] { return frames.size() >= 2; }));
    spinFor(std::chrono::milliseconds(100));
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0], (Traffic{1, 2, std::nullopt, std::nullopt}));
    EXPECT_EQ(frames[1], (Traffic{3, 4, 30, 40}));
    EXPECT_FALSE(done);

    // Real rates and totals from the core's own counters.
    core->call("POST", "/standin/traffic", {{"intervalMs", 100}, {"addUp", 500}});
    ASSERT_TRUE(spinUntil([&] { return frames.back().upTotal == 500; }));

    // The core dropping the socket ends the stream.
    core->call("POST", "/standin/streams/close", {{"traffic", true}, {"abort", true}});
    EXPECT_TRUE(spinUntil([&] { return done; }));
}

TEST_F(MihomoRestClientTest, FailedHandshakeEndsTheStreamWithAnError) {
    MihomoRestClient wrong(core->host(), core->port(), QStringLiteral("bad"));
    std::vector<std::string> events;
    auto subscription = wrong.trafficStream().listen([&](const Traffic&) { events.push_back("data"); },
                                                     [&](std::exception_ptr) { events.push_back("error"); },
                                                     [&] { events.push_back("done"); });
    ASSERT_TRUE(spinUntil([&] { return !events.empty() && events.back() == "done"; }));
    EXPECT_EQ(events, (std::vector<std::string>{"error", "done"}));

    core->overrideAnswer("GET", "/logs", 500, "nope");
    events.clear();
    auto logs = rest->logStream(CoreLogLevel::info).listen([&](const CoreLogEvent&) { events.push_back("data"); },
                                                          [&](std::exception_ptr) { events.push_back("error"); },
                                                          [&] { events.push_back("done"); });
    ASSERT_TRUE(spinUntil([&] { return !events.empty() && events.back() == "done"; }));
    EXPECT_EQ(events, (std::vector<std::string>{"error", "done"}));
    await(wrong.close());
}

TEST_F(MihomoRestClientTest, LogStreamLevelsAndReopening) {
    std::vector<CoreLogEvent> first;
    bool firstDone = false;
    auto a = rest->logStream(CoreLogLevel::debug).listen([&](const CoreLogEvent& e) { first.push_back(e); }, {},
                                                        [&] { firstDone = true; });
    ASSERT_TRUE(spinUntil([&] { return core->state()["logSockets"] == 1; }));
    for (const char* type : {"warning", "error", "debug", "info", "silent", "trace"}) {
        core->call("POST", "/standin/log", {{"type", type}, {"payload", std::string("p ") + type}});
    }
    core->call("POST", "/standin/log", {{"raw", R"J({"type": "info", "payload": 5})J"}});
    core->call("POST", "/standin/log", {{"raw", "garbage"}});
    core->call("POST", "/standin/log", {{"type", "info"}, {"payload", "last"}});
    ASSERT_TRUE(spinUntil([&] { return !first.empty() && first.back().payload == "last"; }));
    const std::vector<CoreLogLevel> levels = {CoreLogLevel::warning, CoreLogLevel::error, CoreLogLevel::debug,
                                              CoreLogLevel::info,    CoreLogLevel::info,  CoreLogLevel::info,
                                              CoreLogLevel::info};
    ASSERT_EQ(first.size(), levels.size());
    for (std::size_t i = 0; i < levels.size(); ++i) {
        EXPECT_EQ(first[i].level, levels[i]) << i;
    }
    EXPECT_EQ(first[4].payload, "p silent");

    // Opening the log again ends the earlier stream.
    std::vector<CoreLogEvent> second;
    auto b = rest->logStream(CoreLogLevel::error).listen([&](const CoreLogEvent& e) { second.push_back(e); });
    EXPECT_TRUE(spinUntil([&] { return firstDone; }));
    ASSERT_TRUE(spinUntil([&] { return core->state()["logSockets"] == 1; }));
    core->call("POST", "/standin/log", {{"type", "warning"}, {"payload", "w"}});
    core->call("POST", "/standin/log", {{"type", "error"}, {"payload", "e"}});
    ASSERT_TRUE(spinUntil([&] { return !second.empty(); }));
    spinFor(std::chrono::milliseconds(100));
    EXPECT_EQ(second, (std::vector<CoreLogEvent>{{CoreLogLevel::error, QStringLiteral("e")}}));
}

TEST_F(MihomoRestClientTest, CloseEndsBothStreams) {
    // Without a bound on the wait for the sockets, close ends only when both have closed.
    rest = std::make_unique<MihomoRestClient>(core->host(), core->port(), core->secret(), nullptr, std::chrono::hours(1));
    bool trafficDone = false;
    bool logDone = false;
    auto t = rest->trafficStream().listen([](const Traffic&) {}, {}, [&] { trafficDone = true; });
    auto l = rest->logStream(CoreLogLevel::info).listen([](const CoreLogEvent&) {}, {}, [&] { logDone = true; });
    ASSERT_TRUE(spinUntil([&] {
        const Json state = core->state();
        return state["trafficSockets"] == 1 && state["logSockets"] == 1;
    }));
    await(rest->close());
    EXPECT_TRUE(spinUntil([&] { return trafficDone && logDone; }));
    EXPECT_TRUE(spinUntil([&] { return core->state()["trafficSockets"] == 0 && core->state()["logSockets"] == 0; }));
    EXPECT_THROW(await(rest->version()), ControllerConnectionError);
    bool lateDone = false;
    auto late = rest->trafficStream().listen([](const Traffic&) {}, {}, [&] { lateDone = true; });
    EXPECT_TRUE(spinUntil([&] { return lateDone; }));
}
