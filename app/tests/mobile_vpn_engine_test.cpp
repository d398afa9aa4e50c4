#include "platform/mobile_vpn_engine.h"

#include "test_support/async.h"

#include <QVariantMap>
#include <gtest/gtest.h>

using namespace tarvel;

namespace {
class RecordingChannel final : public MethodChannel {
public:
    std::vector<std::pair<QString, QVariant>> calls;
    bool fail = false;
    [[nodiscard]] QString name() const override { return QStringLiteral("vpnapp/vpn"); }
    QCoro::Task<QVariant> invokeMethod(QString method, QVariant argument) override {
        calls.emplace_back(method, argument);
        if (fail) {
            throw PlatformChannelException(QStringLiteral("E"), QStringLiteral("gone"));
        }
        co_return QVariant(true);
    }
};

// The host supplies the engine proper; only the status matters here.
class TestMobileEngine final : public MobileVpnEngine {
public:
    using MobileVpnEngine::MobileVpnEngine;
    EngineStatus current;
    QCoro::Task<void> connect(QString) override { co_return; }
    QCoro::Task<void> disconnect() override { co_return; }
    [[nodiscard]] EngineStatus status() const override { return current; }
    [[nodiscard]] Stream<EngineStatus> statusStream() const override { return {}; }
    [[nodiscard]] Stream<Traffic> trafficStream() const override { return {}; }
    [[nodiscard]] Stream<CoreLogEvent> logStream(CoreLogLevel) override { return Stream<CoreLogEvent>::empty(); }
    QCoro::Task<void> selectNode(QString, QString) override { co_return; }
    QCoro::Task<std::optional<ConnectionsSnapshot>> connections() override { co_return std::nullopt; }
    QCoro::Task<void> setRoutingMode(RoutingMode, bool) override { co_return; }
    QCoro::Task<std::optional<ProxyTopology>> proxies() override { co_return std::nullopt; }
    QCoro::Task<std::optional<std::int64_t>> testLatency(QString) override { co_return std::nullopt; }
    QCoro::Task<std::optional<DelayMap>> testGroupLatency(QString) override { co_return std::nullopt; }
    QCoro::Task<void> dispose() override { co_return; }
};
} // namespace

TEST(MobileVpnEngine, UpdatesTheSessionNoticeOnlyWhileConnectedAndSwallowsFailures) {
    auto channel = std::make_shared<RecordingChannel>();
    TestMobileEngine engine(channel);
    test::await(engine.updateSessionNotice(QStringLiteral("Disconnect"), QStringLiteral("Connected")));
    EXPECT_TRUE(channel->calls.empty());

    engine.current = EngineStatus{EngineState::connected, std::nullopt};
    test::await(engine.updateSessionNotice(QStringLiteral("Disconnect"), QStringLiteral("Connected via HK")));
    ASSERT_EQ(channel->calls.size(), 1u);
    EXPECT_EQ(channel->calls[0].first, QStringLiteral("updateNotification"));
    EXPECT_EQ(channel->calls[0].second.toMap().value(QStringLiteral("notification")).toString(),
              QStringLiteral(R"({"text":"Connected via HK","action":"Disconnect"})"));

    channel->fail = true;
    EXPECT_NO_THROW(test::await(engine.updateSessionNotice(QStringLiteral("a"), QStringLiteral("b"))));
    TestMobileEngine desktop; // no native side at all
    desktop.current = engine.current;
    EXPECT_NO_THROW(test::await(desktop.updateSessionNotice(QStringLiteral("a"), QStringLiteral("b"))));
}
