// The tray scope over the real state graph (settings in a temporary folder, the scripted
// engine), a recording tray and a recording window.

#include "app_test_support/fake_tray_service.h"
#include "app_test_support/fake_window_service.h"
#include "platform/tray/tray_scope.h"

#include "data/session/connection_providers.h"
#include "data/session/connection_summary.h"
#include "data/host/host_state_providers.h"
#include "data/settings/locale_notifier.h"
#include "data/navigation/nav_selection_notifier.h"
#include "data/notify/notify_providers.h"
#include "data/session/routing_mode_providers.h"
#include "lifecycle/app_exit.h"
#include "vpn_engine/engine_exception.h"

#include "answer_gate.h"
#include "provider_graph_fixture.h"

#include <QDir>
#include <gtest/gtest.h>

namespace tarvel {
namespace {

using test::await;
using test::spinUntil;

// Both flags are on, so unless a test passes another style the icon is set as a template image and
// a left press opens the menu.
const TrayPlatformStyle kStyle{QStringLiteral("assets/brand/tray_icon.png"),
                               QStringLiteral("assets/brand/tray_icon_idle.png"), true, true};

// Searches depth first, so a server inside a submenu is found by its key alone. The result points
// into the vector passed in and is good only until the tray gets its next menu; a key that is
// nowhere in the tree gives null.
const TrayMenuItem* findItem(const std::vector<TrayMenuItem>& items, const QString& key) {
    for (const auto& item : items) {
        if (item.key == key) {
            return &item;
        }
        if (const auto* inner = findItem(item.children, key)) {
            return inner;
        }
    }
    return nullptr;
}

// The last argument is the exit the group uses now, which should be one of the members.
ProxyGroup traySelector(const char* name, QStringList members, const char* now) {
    return {QString::fromUtf8(name), ProxyGroupKind::selector, QString::fromUtf8(now), std::move(members)};
}

// Runs a TrayScope over the container of the base fixture. The fakes record what the scope asks of
// the tray and the window, and the connect flow is answered by the members below, so a test
// decides whether consent is needed and when a connect ends.
class TrayScopeTest : public test::ProviderGraphTest {
protected:
    ~TrayScopeTest() override {
        // The scope goes first, while the container it was built on still exists. Clearing the
        // quit hook matters because a test may install one that captures its own local by
        // reference, and that local is dead by now.
        scope.reset();
        resetAppExitForTests();
        setAppQuitForTests({});
    }

    // Brings the scope up as the application would and returns once its set-up has reached both
    // the tray and the window. A failed ASSERT ends this helper only, so the calling test would
    // still go on.
    void start(TrayPlatformStyle style = kStyle) {
        make({notifyProvider.overrideWithValue(Notify([this](NotifyMessage m) { notices.push_back(std::move(m)); }))});
        // The first callable answers whether consent is still needed, the second performs the
        // connect. Both read the fixture when called, so a test can change consentNeeded between
        // two presses.
        TrayConnectFlow flow{[this]() -> QCoro::Task<bool> { co_return consentNeeded; },
                             [this]() -> QCoro::Task<void> {
                                 // Counted before the wait, so a second connect would show up even
                                 // while the first is still held at the gate.
                                 ++connects;
                                 auto waiting = connectGate.wait();
                                 co_await waiting;
                             }};
        scope = std::make_unique<TrayScope>(*container, tray, window, QStringLiteral("Tarvel"), style, std::move(flow),
                                            clock);
        scope->enter();
        // Close prevention and the quit item show that set-up got through to the window and to the
        // menu. The recorded window calls are then dropped, so tests can compare the whole list
        // without the ones made during set-up.
        ASSERT_TRUE(spinUntil([&] { return window->preventClose && findItem(tray->menu, "quit"); }));
        window->clearCalls();
    }

    // Reaches the connected state through an engine status alone, without a configuration. The
    // controller is awaited first so that it exists when the status is published.
    void connect() {
        auto controller = await(container->future(connectionControllerProvider));
        engine->publishStatus(EngineStatus{EngineState::connected, std::nullopt});
        ASSERT_TRUE(spinUntil([&] { return container->read(isConnectedProvider); }));
    }

    // A missing item gives a text no real label has, so a comparison fails with a readable message
    // instead of following a null pointer.
    QString label(const QString& key) const {
        const auto* item = findItem(tray->menu, key);
        return item ? item->label : QStringLiteral("<none>");
    }

    std::shared_ptr<FakeTrayService> tray = std::make_shared<FakeTrayService>();
    std::shared_ptr<FakeWindowService> window = std::make_shared<FakeWindowService>();
    std::unique_ptr<TrayScope> scope;
    std::vector<NotifyMessage> notices;
    bool consentNeeded = false;
    int connects = 0;
    // Holds each connect until a test opens it, which keeps the scope busy for as long as the test
    // needs.
    test::AnswerGate connectGate;
};

// Without a session the idle icon and "Connect" are shown; a connected status swaps both. The
// changes arrive through the event loop, so each is waited for rather than read at once.
TEST_F(TrayScopeTest, SetUpThenIconAndMenuFollowTheSessionAndTheLanguage) {
    start();
    EXPECT_EQ(tray->iconAsset, "assets/brand/tray_icon_idle.png");
    EXPECT_TRUE(tray->iconTemplate);
    EXPECT_EQ(tray->toolTip, "Tarvel");
    EXPECT_EQ(label("show"), "Show Tarvel");
    EXPECT_EQ(label("toggle"), "Connect");

    connect();
    ASSERT_TRUE(spinUntil([&] { return tray->iconAsset == "assets/brand/tray_icon.png"; }));
    ASSERT_TRUE(spinUntil([&] { return label("toggle") == "Disconnect"; }));

    await(container->notifier(localeProvider)->set(AppLocale("ru")));
    ASSERT_TRUE(spinUntil([&] { return label("quit") == "Выход"; }));

    // The close button hides the window while the tray lives.
    window->fire(WindowEvent::close);
    ASSERT_TRUE(spinUntil([&] { return window->count("hide") == 1; }));
}

// A tray that could not be set up cannot bring a hidden window back, so close prevention must stay
// off and the close event must not hide anything.
TEST_F(TrayScopeTest, AFailingSetUpLeavesTheWindowClosable) {
    tray->failSetIcon = QStringLiteral("no icon");
    make();
    scope = std::make_unique<TrayScope>(*container, tray, window, QStringLiteral("Tarvel"), kStyle, TrayConnectFlow{},
                                        clock);
    scope->enter();
    // The fake counts the setIcon call although it fails, which shows that set-up got as far as
    // the icon.
    ASSERT_TRUE(spinUntil([&] { return scope->initialised() && tray->count("setIcon(assets/brand/tray_icon_idle.png,true)") == 1; }));
    // An absence cannot be waited for, so the loop runs for a fixed time to let a late call show
    // itself.
    test::spinFor(std::chrono::milliseconds(50));
    EXPECT_FALSE(window->preventClose);
    window->fire(WindowEvent::close);
    test::spinFor(std::chrono::milliseconds(20));
    EXPECT_EQ(window->count("hide"), 0);
}

// Only presses act: two presses and two releases give two menus, not four. With menuOnLeftClick
// off, the left press raises the window and the right press still opens the menu.
TEST_F(TrayScopeTest, PressesOpenTheMenuOrTheWindow) {
    start();
    tray->clearCalls();
    tray->pressLeft();
    tray->pressRight();
    tray->releaseLeft();
    tray->releaseRight();
    ASSERT_TRUE(spinUntil([&] { return tray->count("popUpContextMenu") == 2; }));
    EXPECT_TRUE(window->calls().isEmpty());

    // The first scope must be gone before the second takes the same window. Clearing afterwards
    // drops whatever its teardown asked of the window.
    scope.reset();
    window->clearCalls();
    auto style = kStyle;
    style.menuOnLeftClick = false;
    // A new tray starts with no recorded calls, so the count of one menu at the end belongs to the
    // second scope.
    tray = std::make_shared<FakeTrayService>();
    scope = std::make_unique<TrayScope>(*container, tray, window, QStringLiteral("Tarvel"), style, TrayConnectFlow{},
                                        clock);
    scope->enter();
    ASSERT_TRUE(spinUntil([&] { return window->count("setPreventClose(true)") == 1; }));
    window->clearCalls();
    tray->pressLeft();
    ASSERT_TRUE(spinUntil([&] { return window->calls() == QStringList{"show", "focus"}; }));
    tray->pressRight();
    ASSERT_TRUE(spinUntil([&] { return tray->count("popUpContextMenu") == 1; }));
}

TEST_F(TrayScopeTest, SubscriptionAndShowRaiseTheWindow) {
    start();
    tray->click("subscription");
    ASSERT_TRUE(spinUntil([&] { return container->read(navSelectionProvider) == NavId::subscriptions; }));
    // Read without waiting: the window must already have been raised when the new selection
    // becomes visible.
    EXPECT_EQ(window->calls(), (QStringList{"show", "focus"}));
    window->clearCalls();
    tray->click("show");
    ASSERT_TRUE(spinUntil([&] { return window->calls() == QStringList{"show", "focus"}; }));
    // Neither key stands for an action, so the two calls from "show" remain the only ones.
    tray->click("measured:0");
    tray->click("nonsense");
    test::spinFor(std::chrono::milliseconds(20));
    EXPECT_EQ(window->calls().size(), 2);
}

// While one action runs, further menu clicks are dropped, not queued. The gate keeps the first
// connect open, and neither the second toggle nor the routing click has an effect later.
TEST_F(TrayScopeTest, ASecondToggleWhileAConnectRunsIsDropped) {
    start();
    tray->click("toggle");
    ASSERT_TRUE(spinUntil([&] { return connectGate.waiting() == 1; }));
    EXPECT_TRUE(scope->busy());
    tray->click("toggle");
    tray->click("routing:global");
    test::spinFor(std::chrono::milliseconds(20));
    EXPECT_EQ(connects, 1);
    EXPECT_EQ(container->read(routingModeProvider).value(), RoutingMode::rule);
    connectGate.open(true);
    ASSERT_TRUE(spinUntil([&] { return !scope->busy(); }));
    // Nothing called for the window: no consent or refresh error was pending.
    EXPECT_TRUE(window->calls().isEmpty());

    // Consent still needed: the window comes up first.
    consentNeeded = true;
    tray->click("toggle");
    ASSERT_TRUE(spinUntil([&] { return connectGate.waiting() == 1; }));
    // The connect is still held at the gate here, so the window was raised before it finished.
    EXPECT_EQ(window->calls(), (QStringList{"show", "focus"}));
    connectGate.open(true);
    ASSERT_TRUE(spinUntil([&] { return !scope->busy(); }));
}

TEST_F(TrayScopeTest, ToggleWhileConnectedDisconnects) {
    start();
    connect();
    tray->click("toggle");
    ASSERT_TRUE(spinUntil([&] { return engine->callCount("disconnect") == 1; }));
    // Disconnecting goes to the engine and must not pass through the connect flow.
    EXPECT_EQ(connects, 0);
}

// Server keys are "server:group:member" with indices from zero. With the groups below,
// "server:0:2" is DIRECT in Proxy and "server:1:1" is d in Video.
TEST_F(TrayScopeTest, AServerSwitchSelectsPinsOnlyARealServerAndRereadsTheTopology) {
    ProxyTopology topology;
    // The group uses the pseudo-exit, so it is offered too.
    topology.groups = {traySelector("Proxy", {"a", "b", "DIRECT"}, "DIRECT"), traySelector("Video", {"c", "d"}, "c")};
    engine->setProxies(topology);
    start();
    connect();
    ASSERT_TRUE(spinUntil([&] { return findItem(tray->menu, "server:1:1") && findItem(tray->menu, "server:0:2"); }));

    // The pseudo-exit is selected but not remembered.
    tray->click("server:0:2");
    ASSERT_TRUE(spinUntil([&] { return !scope->busy() && engine->callCount("selectNode") == 1; }));
    EXPECT_EQ(engine->callsOf("selectNode").front().arguments, (QStringList{"Proxy", "DIRECT"}));
    // Pending writes are flushed first; otherwise the missing key could just mean a save that had
    // not happened yet.
    drainSettingsWrites();
    EXPECT_FALSE(settings().contains("pinnedExits"));

    // Connecting and the first switch may already have read the topology, so only a read beyond
    // this count belongs to the second switch.
    const int reads = engine->callCount("proxies");
    tray->click("server:1:1");
    ASSERT_TRUE(spinUntil([&] { return !scope->busy() && engine->callCount("selectNode") == 2; }));
    EXPECT_EQ(engine->callsOf("selectNode").back().arguments, (QStringList{"Video", "d"}));
    ASSERT_TRUE(spinUntil([&] { return engine->callCount("proxies") > reads; }));
    drainSettingsWrites();
    EXPECT_EQ(settings()["pinnedExits"], (Json{{"Video", "d"}}));

    // Indices the stored groups do not have select nothing.
    for (const char* key : {"server:2:0", "server:0:3", "server:-1:0", "server:0x1:0"}) {
        tray->click(key);
    }
    test::spinFor(std::chrono::milliseconds(30));
    EXPECT_EQ(engine->callCount("selectNode"), 2);
}

// A session started with a configuration has an exit the controller measures; a switch from
// the tray makes it measure again.
TEST_F(TrayScopeTest, AServerSwitchTellsTheControllerTheExitChanged) {
    ProxyTopology topology;
    topology.groups = {traySelector("Proxy", {"a", "b"}, "a")};
    engine->setProxies(topology);
    engine->setLatency(QStringLiteral("Proxy"), 40);
    start();
    auto controller = await(container->future(connectionControllerProvider));
    // The final rule sends everything to Proxy, which makes that group the exit whose latency is
    // measured.
    await(controller->connect(QStringLiteral("proxies:\n"
                                             "  - {name: a, type: ss, server: 127.0.0.1, port: 1}\n"
                                             "  - {name: b, type: ss, server: 127.0.0.1, port: 2}\n"
                                             "proxy-groups:\n"
                                             "  - {name: Proxy, type: select, proxies: [a, b]}\n"
                                             "rules:\n"
                                             "  - MATCH,Proxy\n"),
                              RoutingMode::rule));
    ASSERT_TRUE(spinUntil([&] { return container->read(connectionSummaryProvider).exitLatencyMs.has_value(); }));
    ASSERT_TRUE(spinUntil([&] { return findItem(tray->menu, "server:0:1") != nullptr; }));
    // Taken after the first latency has arrived, so the measurement made on connecting is not
    // mistaken for the one the switch causes.
    const int probes = engine->callCount("testLatency");

    tray->click("server:0:1");
    ASSERT_TRUE(spinUntil([&] { return engine->callCount("testLatency") > probes; }));
    // The probe names the group, not the chosen server, so the argument stays "Proxy" although the
    // exit is now b.
    EXPECT_EQ(engine->callsOf("testLatency").back().arguments, QStringList{"Proxy"});
    EXPECT_EQ(engine->callsOf("selectNode").back().arguments, (QStringList{"Proxy", "b"}));
}

// Two failures are told apart by applyFailed: "true" when the engine refuses the mode, "false"
// when the mode cannot be saved. Without a session the change goes through silently.
TEST_F(TrayScopeTest, RoutingKeysSetTheModeAndAFailureIsNotified) {
    start();
    tray->click("routing:direct");
    ASSERT_TRUE(spinUntil([&] { return container->read(routingModeProvider).value() == RoutingMode::direct; }));
    EXPECT_TRUE(notices.empty());

    connect();
    engine->failNext(QStringLiteral("setRoutingMode"), EngineException(QStringLiteral("controller_unreachable")));
    tray->click("routing:global");
    ASSERT_TRUE(spinUntil([&] { return notices.size() == 1; }));
    EXPECT_EQ(notices[0].message, "The routing mode could not be applied. Try again.");
    EXPECT_EQ(notices[0].severity, NotificationSeverity::important);
    EXPECT_TRUE(notices[0].escalate);
    EXPECT_EQ(notices[0].eventCode, "routingModeChangeFailed");
    EXPECT_EQ(notices[0].eventParams, (LogEventParams{{"applyFailed", "true"}}));
    ASSERT_TRUE(notices[0].onOpen);
    notices[0].onOpen();
    ASSERT_TRUE(spinUntil([&] { return window->calls() == QStringList{"show", "focus"}; }));

    // A click while the scope is busy would be dropped, and an earlier save still under way would
    // run into the blocker below, so both are waited for.
    ASSERT_TRUE(spinUntil([&] { return !scope->busy(); }));
    drainSettingsWrites();
    // A folder with something in it now sits where the temporary settings file is written, so the
    // next save fails.
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("app_settings.json.tmp/blocker")));
    tray->click("routing:rule");
    ASSERT_TRUE(spinUntil([&] { return notices.size() == 2; }));
    EXPECT_EQ(notices[1].message, "Couldn't save the routing mode. Try again.");
    EXPECT_EQ(notices[1].eventParams, (LogEventParams{{"applyFailed", "false"}}));
}

TEST_F(TrayScopeTest, QuitLiftsClosePreventionDestroysTheWindowAndEndsThroughTheExit) {
    bool quit = false;
    // The hook takes the place of the real quit, so the test process goes on and the flag tells
    // that the exit was reached.
    setAppQuitForTests([&] { quit = true; });
    start();
    tray->click("quit");
    ASSERT_TRUE(spinUntil([&] { return quit; }));
    // The order matters: prevention is lifted before the window is destroyed, so nothing turns the
    // closing into a hide.
    EXPECT_EQ(window->calls(), (QStringList{"setPreventClose(false)", "destroy"}));
    EXPECT_TRUE(appExitRequested());
}

} // namespace
} // namespace tarvel
