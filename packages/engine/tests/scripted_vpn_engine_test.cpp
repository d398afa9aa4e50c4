#include "engine_test_support/scripted_vpn_engine.h"
#include "test_support/async.h"
#include "vpn_engine/engine_error_code.h"
#include "vpn_engine/engine_rest_exception.h"

#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <vector>

using namespace tarvel;
using tarvel::test::ScriptedVpnEngine;
using namespace std::chrono_literals;

TEST(ScriptedVpnEngine, ConnectMovesThroughConnectingAndHoldsUntilReleased) {
    ScriptedVpnEngine engine;
    EXPECT_EQ(engine.status(), EngineStatus{});
    std::vector<EngineStatus> seen;
    auto sub = engine.statusStream().listen([&](const EngineStatus& s) { seen.push_back(s); });

    engine.holdConnect();
    auto connecting = engine.connect("mode: rule");
    EXPECT_EQ(engine.status().state, EngineState::connecting);
    EXPECT_EQ(engine.waiting("connect"), 1);

    // A second connect while connecting is recorded but does nothing.
    test::await(engine.connect("other"));
    test::spinFor(10ms);
    EXPECT_EQ(engine.status().state, EngineState::connecting);

    engine.releaseConnect();
    test::await(std::move(connecting));
    EXPECT_EQ(engine.status().state, EngineState::connected);
    EXPECT_EQ(engine.waiting("connect"), 0);
    test::spinFor(10ms);
    EXPECT_EQ(seen, (std::vector<EngineStatus>{{EngineState::connecting, std::nullopt},
                                               {EngineState::connected, std::nullopt}}));
    EXPECT_EQ(engine.callsOf("connect"),
              (std::vector<ScriptedVpnEngine::Call>{{"connect", {"mode: rule"}}, {"connect", {"other"}}}));

    test::await(engine.disconnect());
    EXPECT_EQ(engine.status(), EngineStatus{});
}

TEST(ScriptedVpnEngine, ConnectFailuresSetTheErrorStatusAndRethrowAsEngineFailures) {
    ScriptedVpnEngine engine;
    engine.failNext("connect", EngineRestException(EngineErrorCode::tunPrivilegeDenied));
    engine.failNext("connect", std::runtime_error("no code"));

    EXPECT_THROW(test::await(engine.connect("a")), EngineRestException);
    EXPECT_EQ(engine.status(), (EngineStatus{EngineState::error, QString(EngineErrorCode::tunPrivilegeDenied)}));

    try {
        test::await(engine.connect("b"));
        FAIL() << "connect should fail";
    } catch (const EngineException& e) {
        EXPECT_EQ(e.code(), EngineErrorCode::coreStartFailed);
    }
    EXPECT_EQ(engine.status(), (EngineStatus{EngineState::error, QString(EngineErrorCode::coreStartFailed)}));

    // The one-shot failures are used up.
    test::await(engine.connect("c"));
    EXPECT_EQ(engine.status().state, EngineState::connected);
}

TEST(ScriptedVpnEngine, AnswersAndRecordsEveryOperation) {
    ScriptedVpnEngine engine;
    EXPECT_EQ(test::await(engine.proxies()), std::nullopt);
    EXPECT_EQ(test::await(engine.testGroupLatency("Proxy")), std::nullopt);

    ProxyTopology topology;
    topology.groups.append(ProxyGroup{"Proxy", ProxyGroupKind::selector, "A", {"A", "B"}});
    engine.setProxies(topology);
    engine.setGroupLatency("Proxy", DelayMap{{"A", 120}, {"B", 0}});
    engine.setLatency("A", 99);
    ConnectionsSnapshot snapshot;
    ConnectionInfo connection;
    connection.id = "c1";
    connection.upload = 5;
    snapshot.connections.append(connection);
    engine.setConnections(snapshot);

    test::await(engine.selectNode("Proxy", "B"));
    auto after = test::await(engine.proxies());
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->groups.first().now, "B");
    EXPECT_EQ(test::await(engine.testGroupLatency("Proxy")), (DelayMap{{"A", 120}, {"B", 0}}));
    EXPECT_EQ(test::await(engine.testLatency("A")), 99);
    EXPECT_EQ(test::await(engine.testLatency("B")), std::nullopt);
    EXPECT_EQ(test::await(engine.connections()), snapshot);
    test::await(engine.setRoutingMode(RoutingMode::global, true));
    EXPECT_EQ(test::await(engine.currentRoutingMode()), RoutingMode::global);

    EXPECT_EQ(engine.callsOf("setRoutingMode"),
              (std::vector<ScriptedVpnEngine::Call>{{"setRoutingMode", {"global", "true"}}}));
    EXPECT_EQ(engine.callCount("proxies"), 2);
    EXPECT_EQ(engine.callNames(),
              (QStringList{"proxies", "testGroupLatency", "selectNode", "proxies", "testGroupLatency", "testLatency",
                           "testLatency", "connections", "setRoutingMode", "currentRoutingMode"}));
}

TEST(ScriptedVpnEngine, ScriptedFailuresAndHoldsApplyToAnyOperation) {
    ScriptedVpnEngine engine;
    engine.failAlways("selectNode", EngineException(EngineErrorCode::configInvalid, 400));
    engine.failNext("proxies", EngineException(EngineErrorCode::controllerUnreachable));
    EXPECT_THROW(test::await(engine.selectNode("G", "N")), EngineException);
    EXPECT_THROW(test::await(engine.selectNode("G", "N")), EngineException);
    EXPECT_THROW(test::await(engine.proxies()), EngineException);
    EXPECT_EQ(test::await(engine.proxies()), std::nullopt);
    engine.clearFailures("selectNode");
    test::await(engine.selectNode("G", "N"));

    engine.hold("testGroupLatency");
    engine.setGroupLatency("G", DelayMap{});
    bool done = false;
    auto run = [](ScriptedVpnEngine& e, bool& flag) -> QCoro::Task<void> {
        auto delays = co_await e.testGroupLatency("G");
        flag = delays.has_value();
    };
    auto first = run(engine, done);
    test::spinFor(10ms);
    EXPECT_FALSE(done);
    EXPECT_EQ(engine.waiting("testGroupLatency"), 1);
    engine.release("testGroupLatency");
    test::await(std::move(first));
    EXPECT_TRUE(done);
}

TEST(ScriptedVpnEngine, OffersTheCapabilitiesAndPublishesOnDemand) {
    auto engine = std::make_shared<ScriptedVpnEngine>();
    std::shared_ptr<VpnEngine> asEngine = engine;

    auto* block = dynamic_cast<ReleasableTrafficBlock*>(asEngine.get());
    auto* adoptable = dynamic_cast<AdoptableSession*>(asEngine.get());
    ASSERT_NE(block, nullptr);
    ASSERT_NE(adoptable, nullptr);
    ASSERT_NE(dynamic_cast<RoutingModeObservation*>(asEngine.get()), nullptr);

    engine->setTrafficBlocked(true);
    EXPECT_TRUE(block->trafficBlocked());
    test::await(block->releaseTrafficBlock("the user stopped protection"));
    EXPECT_FALSE(block->trafficBlocked());

    EXPECT_FALSE(test::await(adoptable->adopt(std::nullopt)));
    EXPECT_EQ(engine->status().state, EngineState::disconnected);
    engine->setAdoptResult(true);
    EXPECT_TRUE(test::await(adoptable->adopt(QString("rules: []"))));
    EXPECT_EQ(engine->status().state, EngineState::connected);
    EXPECT_EQ(engine->callsOf("adopt"),
              (std::vector<ScriptedVpnEngine::Call>{{"adopt", {}}, {"adopt", {"rules: []"}}}));

    std::vector<Traffic> traffic;
    auto trafficSub = asEngine->trafficStream().listen([&](const Traffic& t) { traffic.push_back(t); });
    engine->publishTraffic(Traffic{1, 2, std::nullopt, std::nullopt});

    std::vector<QString> firstLog;
    bool firstLogDone = false;
    auto firstLogSub =
        asEngine->logStream(CoreLogLevel::info)
            .listen([&](const CoreLogEvent& e) { firstLog.push_back(e.payload); }, {}, [&] { firstLogDone = true; });
    engine->publishLog(CoreLogEvent{CoreLogLevel::info, "one"});
    std::vector<QString> secondLog;
    auto secondLogSub =
        asEngine->logStream(CoreLogLevel::debug).listen([&](const CoreLogEvent& e) { secondLog.push_back(e.payload); });
    engine->publishLog(CoreLogEvent{CoreLogLevel::debug, "two"});
    test::spinFor(10ms);
    EXPECT_EQ(traffic, (std::vector<Traffic>{{1, 2, std::nullopt, std::nullopt}}));
    EXPECT_EQ(firstLog, (std::vector<QString>{"one"}));
    EXPECT_TRUE(firstLogDone); // opening the log again ends the previous stream
    EXPECT_EQ(secondLog, (std::vector<QString>{"two"}));

    test::await(asEngine->dispose());
    EXPECT_TRUE(engine->disposed());
    EXPECT_TRUE(asEngine->statusStream().isClosed());
    EXPECT_TRUE(asEngine->trafficStream().isClosed());
}
