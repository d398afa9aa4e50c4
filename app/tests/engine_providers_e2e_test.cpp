// The engine built by the state graph, end to end on a temporary Mac: the connection controller
// connects the stand-in core through the real installer, DNS capture and guard, the connection
// state follows, and a disconnect gives the DNS back.

#include "app_test_support/macos_host_fixture.h"
#include "app_test_support/store_test_files.h"
#include "data/application/base_providers.h"
#include "data/application/directory_providers.h"
#include "data/session/connection_providers.h"
#include "data/session/engine_providers.h"
#include "data/logs/log_notifier.h"
#include "engine_test_support/standin_core.h"
#include "state/state.h"
#include "test_support/async.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace tarvel {
namespace {

using namespace std::chrono_literals;

const QString kProvidersSubscription = QStringLiteral(
    "mode: rule\n"
    "proxies:\n"
    "  - {name: exit-1, type: socks5, server: 127.0.0.1, port: 1080}\n"
    "proxy-groups:\n"
    "  - {name: Proxy, type: select, proxies: [exit-1]}\n"
    "rules:\n"
    "  - MATCH,Proxy\n");

TEST(EngineProvidersEndToEnd, TheGraphsEngineConnectsThroughTheControllerAndADisconnectGivesTheDnsBack) {
    test::MacosHostFixture host;
    host.usePrivateTemp();
    host.prepareStandinCore();
    const MacosPlatformSettings& platform = host.settings();
    const auto dns = [&] { return host.manualServers(QStringLiteral("Wi-Fi")); };
    test::StoreFolder support;

    state::ProviderContainer container({
        appSupportDirProvider.overrideWithValue(support.path()),
        macosPlatformSettingsProvider.overrideWithValue(platform),
        wallClockProvider.overrideWithValue(Clock::system()),
    });
    std::vector<EngineState> states;
    auto following = container.listen(
        connectionStateProvider,
        [&](const auto&, const state::AsyncValue<ConnectionUiState>& next) {
            if (next.value() && (states.empty() || states.back() != next.value()->state)) {
                states.push_back(next.value()->state);
            }
        },
        true);

    auto controller = test::await(container.future(connectionControllerProvider), 30s);
    auto engine = test::await(container.future(engineProvider));
    test::await(controller->connect(kProvidersSubscription, RoutingMode::rule), 90s);
    ASSERT_TRUE(test::spinUntil([&] { return container.read(isConnectedProvider); }, 30s));
    EXPECT_EQ(dns(), QStringList{QStringLiteral("127.0.0.1")});
    EXPECT_TRUE(container.read(canHoldTrafficProvider));

    // The secret the core runs with was made in the settings file, and the session note saved there.
    const auto settings = [&] { return support.readJson(QStringLiteral("app_settings.json")).value_or(Json::object()); };
    const QString secret = QString::fromStdString(settings().value("controllerSecret", std::string()));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{48}$")).match(secret).hasMatch()) << secret.toStdString();
    EXPECT_EQ(test::controllerCall(platform.controllerPort, secret, "GET", "/version").value("version", std::string()).empty(),
              false);
    ASSERT_TRUE(test::spinUntil([&] { return settings().contains("sessionStart"); }, 10s));

    // The engine's own lines reach the application log under "core", at info.
    const auto log = container.read(logStoreProvider);
    const auto coreLine = std::find_if(log.begin(), log.end(), [](const LogEntry& entry) {
        return entry.category == QStringLiteral("core");
    });
    ASSERT_NE(coreLine, log.end());
    EXPECT_EQ(coreLine->level, LogLevel::info);

    test::await(controller->disconnect(), 60s);
    ASSERT_TRUE(test::spinUntil([&] { return !container.read(isConnectedProvider); }, 10s));
    EXPECT_EQ(container.read(engineStateProvider), EngineState::disconnected);
    EXPECT_EQ(dns(), QStringList{QStringLiteral("192.168.1.1")});
    EXPECT_EQ(states.front(), EngineState::disconnected);
    EXPECT_NE(std::find(states.begin(), states.end(), EngineState::connected), states.end());
    EXPECT_EQ(states.back(), EngineState::disconnected);

    following.cancel();
    auto store = container.read(appSettingsStoreProvider);
    container.dispose();
    // The container started the engine's dispose; a second call waits for it to end.
    test::await(engine->dispose(), 30s);
    // The session note's removal is saved in the background; the store's queue runs in order.
    test::await(store->change([](Json&) {}), 30s);
}

} // namespace
} // namespace tarvel
