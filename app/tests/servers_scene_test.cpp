// The servers page offscreen over the real state graph (settings in a temporary folder, the
// scripted engine serving one topology): what the user sees in each state of the session, what
// a tap, a measurement and a refresh do, and where the arrival card scrolls.

#include "data/session/connection_providers.h"
#include "data/session/engine_providers.h"
#include "data/host/host_state_providers.h"
#include "data/settings/locale_notifier.h"
#include "data/session/routing_mode_providers.h"
#include "data/subscriptions/subscription_providers.h"
#include "provider_graph_fixture.h"
#include "support/scene_page.h"
#include "ui/root/sliced_incubation.h"
#include "test_support/worker_hold.h"
#include "ui_test_support/window_input.h"
#include "ui/servers/servers_context.h"
#include "ui/servers/servers_view_model.h"

#include <QQuickItem>
#include <gtest/gtest.h>

namespace tarvel {
namespace {

using namespace std::chrono_literals;

const QString kProfile = QStringLiteral("1700000000000000");

ProxyGroup group(const char* name, ProxyGroupKind kind, QStringList members, std::optional<QString> now) {
    return {QString::fromUtf8(name), kind, std::move(now), std::move(members)};
}
ProxyGroup selector(const char* name, QStringList members, std::optional<QString> now) {
    return group(name, ProxyGroupKind::selector, std::move(members), std::move(now));
}

/// The fixture topology: a rule-mode selector with a self-measuring member, that member, and
/// GLOBAL.
ProxyTopology fixture() {
    ProxyTopology t;
    t.groups = {selector("GLOBAL", {"Proxy", "Auto", "a", "b"}, "Proxy"),
                selector("Proxy", {"Auto", "a", "b", "DIRECT"}, "a"),
                group("Auto", ProxyGroupKind::urlTest, {"a", "b"}, "b")};
    t.nodes = {{"a", {"ss", 80, std::nullopt}}, {"b", {"ss", 40, std::nullopt}}};
    return t;
}

class ServersScene : public test::ProviderGraphTest, public test::ScenePage {
protected:
    ~ServersScene() override {
        // The page goes first, and what it lets go later (list delegates) goes while the engine
        // that made it still exists.
        if (scene && scene->root()) {
            QMetaObject::invokeMethod(scene->root(), "closePage");
            flushDeletes();
            delete scene->root();
            flushDeletes();
        }
        binding.reset();
        scene.reset();
        flushDeletes();
    }
    static void flushDeletes() {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    void start(std::vector<state::Override> overrides = {}) {
        test::registerAppQmlModules();
        make(std::move(overrides));
        (void)test::await(container->future(localeProvider));
        (void)test::await(container->future(routingModeProvider));
        scene = std::make_unique<test::QmlScene>(QSize(800, 600));
        // As in the application: what is made asynchronously is made in slices between frames.
        slicer = new SlicedIncubationController(2ms, &scene->window());
        scene->engine().setIncubationController(slicer);
        binding = std::make_unique<ServersContextBinding>(scene->engine(), *container);
        QQuickItem* root = scene->loadQml(QByteArrayLiteral(
            "import QtQuick\nimport Tarvel.App\nimport Tarvel.Ui\n"
            "Item {\n id: root\n z: 1\n property Item page: null\n"
            " function openFor(id, name) { page = Servers.openServers(root, {id: id, name: name}) }\n"
            " function closePage() { if (page) Pages.close(page); page = null }\n"
            " MessageArea { z: 10 }\n}\n"));
        ASSERT_NE(root, nullptr) << scene->lastErrors().toStdString();
    }
    void open(const QString& id = kProfile, const QString& name = QStringLiteral("Work")) {
        QMetaObject::invokeMethod(scene->root(), "openFor", Q_ARG(QVariant, id), Q_ARG(QVariant, name));
        settle();
        ASSERT_NE(scene->item("serversScreen"), nullptr);
    }
    void closePage() {
        QMetaObject::invokeMethod(scene->root(), "closePage");
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        settle();
    }
    /// A connected session of `profile` with the engine serving `topology`.
    void connect(const std::optional<QString>& profile = kProfile) {
        (void)test::await(container->future(connectionControllerProvider));
        container->notifier(connectedProfileIdProvider)->set(profile);
        engine->publishStatus(EngineStatus{EngineState::connected, std::nullopt});
        ASSERT_TRUE(test::spinUntil([&] { return container->read(isConnectedProvider); }));
        settle();
    }
    /// The list is built on a worker: settling also waits for its rows, which a user sees a moment
    /// after a change.
    void settle() override {
        ScenePage::settle();
        if (model() && model()->listPending()) {
            EXPECT_TRUE(test::spinUntil([&] { return !model() || !model()->listPending(); }));
            ScenePage::settle();
        }
    }
    void waitForList() {
        ASSERT_TRUE(test::spinUntil([&] {
            settle();
            return body() == "list";
        }));
    }
    [[nodiscard]] ServersViewModel* model() const {
        QQuickItem* screen = scene->item("serversScreen");
        return screen ? qobject_cast<ServersViewModel*>(screen->property("viewModel").value<QObject*>()) : nullptr;
    }
    [[nodiscard]] QString body() const { return model() ? model()->body() : QStringLiteral("<none>"); }
    [[nodiscard]] bool shown(const QString& name) const {
        QQuickItem* item = scene->item(name);
        if (!item) {
            return false;
        }
        for (QQuickItem* at = item; at; at = at->parentItem()) {
            if (!at->isVisible()) {
                return false;
            }
        }
        return true;
    }
    /// The floating message on screen (a replaced one leaves over 150 ms, then hides).
    [[nodiscard]] QQuickItem* toastItem(const char* name) {
        scene->stepAnimations(200);
        settle();
        // Through the visual tree: the messages are items of the window, wherever their owner is.
        std::function<QQuickItem*(QQuickItem*)> find = [&](QQuickItem* at) -> QQuickItem* {
            if (!at->isVisible()) {
                return nullptr;
            }
            if (at->objectName() == QLatin1String(name)) {
                return at;
            }
            for (QQuickItem* child : at->childItems()) {
                if (QQuickItem* found = find(child)) {
                    return found;
                }
            }
            return nullptr;
        };
        return find(scene->window().contentItem());
    }
    [[nodiscard]] std::optional<QString> toast() {
        QQuickItem* text = toastItem("app-toast-text");
        return text ? std::optional(text->property("text").toString()) : std::nullopt;
    }
    void dismissToast() {
        if (QQuickItem* close = toastItem("app-toast-close")) {
            scene->click(close);
        }
        EXPECT_EQ(toast(), std::nullopt);
    }
    [[nodiscard]] QColor colorOf(const QString& name) const {
        QObject* object = scene->object(name);
        return object ? object->property("color").value<QColor>() : QColor();
    }
    [[nodiscard]] double opacityOf(const QString& name) const {
        // The card's own opacity: its panel sits inside the faded item.
        QQuickItem* item = scene->item(name);
        return item && item->parentItem() ? item->parentItem()->opacity() : -1;
    }
    [[nodiscard]] QVariantMap theme(const char* map) {
        Theme* t = Theme::of(scene->engine());
        const QString which(map);
        return which == "brand" ? t->brand() : t->scheme();
    }

    std::unique_ptr<ServersContextBinding> binding;
    SlicedIncubationController* slicer = nullptr;
};

TEST_F(ServersScene, APageOfItsOwnThatPromptsUntilItsSubscriptionIsConnected) {
    start();
    open();
    // Pushed inside the window frame (in the place that shows it once it is whole).
    QQuickItem* screen = scene->item("serversScreen");
    ASSERT_NE(scene->item("window-frame-body"), nullptr);
    ASSERT_NE(screen->parentItem(), nullptr);
    EXPECT_EQ(screen->parentItem()->parentItem(), scene->item("window-frame-body"));
    EXPECT_EQ(body(), "prompt");
    EXPECT_EQ(textOf("servers-prompt"), "Connect to manage servers");
    EXPECT_FALSE(shown("servers-refresh"));

    // Another subscription's session.
    engine->setProxies(fixture());
    connect(QStringLiteral("other"));
    EXPECT_EQ(textOf("servers-prompt"), "This subscription isn't the active connection");
    EXPECT_FALSE(shown("servers-refresh"));
    // A session whose subscription is not known counts as another one.
    container->notifier(connectedProfileIdProvider)->set(std::nullopt);
    settle();
    EXPECT_EQ(textOf("servers-prompt"), "This subscription isn't the active connection");

    // Its own session, with a core that has no group.
    ProxyTopology empty;
    empty.nodes = {{"a", {"ss", 80, std::nullopt}}};
    engine->setProxies(empty);
    container->invalidate(proxyTopologyProvider);
    connect();
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return textOf("servers-prompt") == "No servers in this subscription";
    }));
    EXPECT_TRUE(shown("servers-refresh"));

    // The page's own close takes it away, and its view model with it.
    QPointer<ServersViewModel> vm = model();
    closePage();
    EXPECT_EQ(scene->item("serversScreen"), nullptr);
    EXPECT_TRUE(vm.isNull());
}

TEST_F(ServersScene, TheSpinnerShowsForALoadButARefreshKeepsTheListOnScreen) {
    engine->setProxies(fixture());
    engine->hold(QStringLiteral("proxies"));
    start();
    open();
    connect();
    EXPECT_EQ(body(), "loading");
    EXPECT_TRUE(shown("servers-loading"));
    engine->release(QStringLiteral("proxies"));
    waitForList();
    EXPECT_FALSE(shown("servers-loading"));

    // The refresh button: the old list stays while the core is read again.
    engine->hold(QStringLiteral("proxies"));
    click("servers-refresh");
    EXPECT_EQ(body(), "list");
    EXPECT_TRUE(shown("server-group-Proxy"));
    EXPECT_TRUE(shown("servers-refresh-busy"));
    EXPECT_FALSE(scene->item("servers-refresh")->isEnabled());
    engine->release(QStringLiteral("proxies"));
    ASSERT_TRUE(test::spinUntil([&] { return toast() == QStringLiteral("Servers updated"); }));
    EXPECT_TRUE(scene->item("servers-refresh")->isEnabled());

    // A new session is a change of what the topology is read from: the spinner again.
    engine->publishStatus(EngineStatus{EngineState::connecting, std::nullopt});
    ASSERT_TRUE(test::spinUntil([&] { return !container->read(isConnectedProvider); }));
    engine->hold(QStringLiteral("proxies"));
    connect();
    EXPECT_EQ(body(), "loading");
    engine->release(QStringLiteral("proxies"));
    waitForList();

    // A refresh that gets nothing back says so, and there is nothing left to show.
    engine->setProxies(std::nullopt);
    click("servers-refresh");
    ASSERT_TRUE(test::spinUntil([&] { return toast() == QStringLiteral("Something went wrong"); }));
    EXPECT_EQ(textOf("servers-prompt"), "No servers in this subscription");
}

TEST_F(ServersScene, InRuleModeSmartIsActiveAndTheNoteSwitchesToAllTraffic) {
    engine->setProxies(fixture());
    start();
    open();
    connect();
    waitForList();
    EXPECT_EQ(textOf("servers-section-title-rule"), "SMART");
    EXPECT_EQ(textOf("servers-section-title-global"), "ALL TRAFFIC");
    EXPECT_EQ(colorOf("servers-section-title-rule"), theme("scheme").value("primary").value<QColor>());
    EXPECT_EQ(colorOf("servers-section-title-global"), theme("scheme").value("onSurfaceVariant").value<QColor>());
    EXPECT_TRUE(shown("servers-section-active-rule"));
    EXPECT_FALSE(shown("servers-section-active-global"));
    EXPECT_EQ(textOf("servers-section-active-text-rule"), "active");
    const QColor power = theme("brand").value("power").value<QColor>();
    EXPECT_EQ(colorOf("servers-section-active-rule"), power);
    EXPECT_EQ(colorOf("servers-section-active-text-rule"), model()->activeBadgeInk(power));
    // The section that does not count is faint but still there, with its note.
    EXPECT_DOUBLE_EQ(opacityOf("server-group-Proxy"), 1.0);
    EXPECT_DOUBLE_EQ(opacityOf("server-group-GLOBAL"), 0.5);
    EXPECT_TRUE(shown("servers-section-note-global"));
    EXPECT_FALSE(shown("servers-section-note-rule"));
    EXPECT_EQ(textOf("servers-section-activate-global"), "Switch to it");
    // Of the Smart section only the card carrying the exit would open: the exit is not known.
    EXPECT_FALSE(model()->listEntries()[1].card->opensOnArrival);

    // Switching from the note: the button waits while the core applies the mode.
    engine->hold(QStringLiteral("setRoutingMode"));
    click("servers-section-activate-global");
    ASSERT_TRUE(test::spinUntil([&] {
        return container->read(routingModeApplyStatusProvider) == RoutingModeApplyStatus::applying;
    }));
    settle();
    EXPECT_FALSE(scene->item("servers-section-activate-global")->isEnabled());
    // While applying both sections count; the current one is unconfirmed, with the feedback line.
    EXPECT_DOUBLE_EQ(opacityOf("server-group-Proxy"), 1.0);
    EXPECT_DOUBLE_EQ(opacityOf("server-group-GLOBAL"), 1.0);
    EXPECT_TRUE(shown("servers-section-unconfirmed-global"));
    EXPECT_EQ(textOf("servers-section-unconfirmed-global"), "Unconfirmed");
    EXPECT_TRUE(shown("servers-section-feedback-global"));
    EXPECT_FALSE(shown("servers-section-active-global"));
    EXPECT_EQ(colorOf("servers-section-title-global"), theme("scheme").value("onSurfaceVariant").value<QColor>());
    EXPECT_TRUE(model()->listEntries()[4].card->opensOnArrival) << "GLOBAL is the only card of its section";
    engine->release(QStringLiteral("setRoutingMode"));
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return shown("servers-section-active-global");
    }));
    EXPECT_EQ(QString::fromStdString(settings().value("routingMode", "")), "global");
    EXPECT_DOUBLE_EQ(opacityOf("server-group-Proxy"), 0.5);
    EXPECT_TRUE(shown("servers-section-note-rule"));
    EXPECT_TRUE(scene->item("servers-section-activate-rule")->isEnabled());
}

TEST_F(ServersScene, AViewOnlyGroupSaysHowItChoosesAndItsRowsTakeNoTap) {
    ProxyTopology t;
    t.groups = {group("Auto", ProxyGroupKind::urlTest, {"a", "b"}, "b")};
    t.nodes = {{"a", {"ss", 80, std::nullopt}}, {"b", {"ss", 40, std::nullopt}}};
    engine->setProxies(t);
    start();
    open();
    connect();
    waitForList();
    // A single group opens on arrival, without section headers.
    EXPECT_EQ(scene->item("servers-section-title-rule"), nullptr);
    EXPECT_TRUE(shown("server-node-Auto/a"));
    EXPECT_TRUE(shown("server-group-Auto-auto"));
    EXPECT_EQ(textOf("server-group-Auto-auto-text"), "Auto");
    EXPECT_EQ(textOf("server-group-Auto-kind-note-text"),
              "The core compares its own measurements and switches by itself — view only");
    EXPECT_EQ(textOf("server-group-Auto-subtitle"), QString::fromUtf8("→ b"));
    EXPECT_EQ(colorOf("server-group-Auto-icon"), theme("scheme").value("onSurfaceVariant").value<QColor>());
    EXPECT_FALSE(shown("servers-measure-Auto"));
    click("server-node-Auto/a");
    test::spinFor(20ms);
    EXPECT_EQ(engine->callCount(QStringLiteral("selectNode")), 0);
}

TEST_F(ServersScene, AMemberRowWrapsItsLabelAndBadgesEightApartWithRunsFourApart) {
    start();
    QQuickItem* root = scene->loadQml(QByteArrayLiteral(
        "import QtQuick\nimport Tarvel.App\n"
        "ServerMemberRow { width: 300; row: ({ key: 'm', label: 'a-server-with-a-long-name.example', "
        "latencyShown: true, latency: '12 ms', current: false, tappable: true, "
        "badges: [{ text: 'Group', style: 'muted' }, { text: 'No answer', style: 'warning' }, "
        "{ text: 'Your pick', style: 'muted' }, { text: 'Fastest', style: 'fastest' }] }) }\n"));
    ASSERT_NE(root, nullptr) << scene->lastErrors().toStdString();
    settle();
    (void)scene->grab();
    std::vector<QRectF> parts{rectOf("m-label")};
    for (int i = 0; i < 4; ++i) {
        parts.push_back(rectOf(QStringLiteral("m-badge-%1").arg(i)));
        ASSERT_FALSE(parts.back().isEmpty()) << i;
    }
    // Runs by their top: 8 between neighbours, 4 from the lowest bottom of a run to the next.
    int runs = 1;
    double runTop = parts[0].top();
    double runBottom = parts[0].bottom();
    for (std::size_t i = 1; i < parts.size(); ++i) {
        if (std::abs(parts[i].top() - runTop) < 0.5) {
            EXPECT_NEAR(parts[i].left() - parts[i - 1].right(), 8, 0.5) << i;
            runBottom = std::max(runBottom, parts[i].bottom());
        } else {
            ++runs;
            EXPECT_NEAR(parts[i].top() - runBottom, 4, 0.5) << i;
            EXPECT_NEAR(parts[i].left(), parts[0].left(), 0.5) << i;
            runTop = parts[i].top();
            runBottom = parts[i].bottom();
        }
    }
    EXPECT_GE(runs, 2);
}

TEST_F(ServersScene, ATapSelectsInTheCoreAndPinsOnlyARealServer) {
    ProxyTopology t = fixture();
    t.groups = {t.groups[1], t.groups[2]};
    engine->setProxies(t);
    start();
    open();
    connect();
    waitForList();
    click("server-group-Proxy-header");
    ASSERT_TRUE(shown("server-node-Proxy/b"));
    EXPECT_TRUE(shown("server-node-Proxy/a-current"));
    // "DIRECT" is offered only while it is the member in use.
    EXPECT_EQ(scene->item("server-node-Proxy/DIRECT"), nullptr);
    EXPECT_EQ(textOf("server-group-Proxy-hint-text"),
              QString::fromUtf8("Left alone, this group stays on “Auto”, which keeps measuring and picks the quickest "
                                "itself. A server you choose here is remembered instead."));

    const int reads = engine->callCount(QStringLiteral("proxies"));
    click("server-node-Proxy/b");
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return shown("server-node-Proxy/b-current");
    }));
    EXPECT_EQ(engine->callsOf(QStringLiteral("selectNode")).front().arguments, (QStringList{"Proxy", "b"}));
    EXPECT_GT(engine->callCount(QStringLiteral("proxies")), reads);
    drainSettingsWrites();
    EXPECT_EQ(settings()["pinnedExits"], (Json{{"Proxy", "b"}}));
    EXPECT_FALSE(shown("server-node-Proxy/a-current"));
    EXPECT_EQ(textOf("server-node-Proxy/b-badge-0-text"), "Your pick");
    EXPECT_EQ(textOf("server-group-Proxy-subtitle"), QString::fromUtf8("→ b"));

    // The core moved the group to DIRECT: offered now, selected again, never pinned.
    t.groups[0].now = QStringLiteral("DIRECT");
    engine->setProxies(t);
    click("servers-refresh");
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return shown("server-node-Proxy/DIRECT");
    }));
    EXPECT_EQ(textOf("server-node-Proxy/DIRECT-label"), "Direct — no VPN");
    EXPECT_EQ(textOf("server-node-Proxy/DIRECT-latency"), "");
    // The pin is not live: the note says where traffic goes and the hint gives way.
    EXPECT_EQ(textOf("server-group-Proxy-pin-note-text"),
              QString::fromUtf8("Traffic is going through “DIRECT”, not the “b” you picked — the app moves the exit "
                                "when a picked server stops answering. Choose “b” below to go back to it."));
    EXPECT_FALSE(shown("server-group-Proxy-hint"));
    EXPECT_EQ(toast(), QStringLiteral("Servers updated"));
    dismissToast();
    click("server-node-Proxy/DIRECT");
    ASSERT_TRUE(test::spinUntil([&] { return engine->callCount(QStringLiteral("selectNode")) == 2; }));
    EXPECT_EQ(engine->callsOf(QStringLiteral("selectNode")).back().arguments, (QStringList{"Proxy", "DIRECT"}));
    drainSettingsWrites();
    EXPECT_EQ(settings()["pinnedExits"], (Json{{"Proxy", "b"}}));

    // A failed selection shows nothing and still reads the core again.
    engine->failNext(QStringLiteral("selectNode"), EngineException(QStringLiteral("config_invalid")));
    const int before = engine->callCount(QStringLiteral("proxies"));
    click("server-node-Proxy/a");
    ASSERT_TRUE(test::spinUntil([&] { return engine->callCount(QStringLiteral("proxies")) > before; }));
    EXPECT_EQ(toast(), std::nullopt);
    drainSettingsWrites();
    EXPECT_EQ(settings()["pinnedExits"], (Json{{"Proxy", "b"}}));
}

TEST_F(ServersScene, ASelectionRestartsTheExitProbeOfTheSession) {
    ProxyTopology t;
    t.groups = {selector("Proxy", {"exit-1", "exit-2"}, "exit-1")};
    engine->setProxies(t);
    start();
    auto controller = test::await(container->future(connectionControllerProvider));
    test::await(controller->connect(QStringLiteral("proxies:\n"
                                                   "  - {name: exit-1, type: socks5, server: 127.0.0.1, port: 1080}\n"
                                                   "  - {name: exit-2, type: socks5, server: 127.0.0.1, port: 1081}\n"
                                                   "proxy-groups:\n"
                                                   "  - {name: Proxy, type: select, proxies: [exit-1, exit-2]}\n"
                                                   "rules:\n  - MATCH,Proxy\n"),
                                    RoutingMode::rule));
    container->notifier(connectedProfileIdProvider)->set(kProfile);
    ASSERT_TRUE(test::spinUntil([&] { return container->read(isConnectedProvider); }));
    ASSERT_TRUE(test::spinUntil([&] { return engine->callCount(QStringLiteral("testLatency")) > 0; }));
    test::spinFor(20ms);
    open();
    waitForList();
    const int probes = engine->callCount(QStringLiteral("testLatency"));
    click("server-node-Proxy/exit-2");
    ASSERT_TRUE(test::spinUntil([&] { return engine->callCount(QStringLiteral("testLatency")) > probes; }));
}

TEST_F(ServersScene, MeasuringReportsAnEmptyOrFailedAnswer) {
    ProxyTopology t = fixture();
    t.groups = {t.groups[1], selector("Video", {"a", "b"}, "b")};
    engine->setProxies(t);
    start();
    open();
    connect();
    waitForList();
    click("server-group-Proxy-header");
    ASSERT_TRUE(shown("servers-measure-Proxy"));
    EXPECT_EQ(textOf("servers-measure-Proxy"), "Check servers");
    EXPECT_FALSE(shown("servers-measure-Proxy-ago"));

    struct Case {
        const char* what;
        std::function<void()> script;
        std::optional<QString> toast;
        bool reread;
    };
    const std::vector<Case> cases = {
        {"the core's group test timed out", [&] { engine->setGroupLatency("Proxy", DelayMap{}); }, "No server answered",
         true},
        {"no answer at all", [&] { engine->setGroupLatency("Proxy", std::nullopt); }, "Something went wrong", true},
        {"the call failed",
         [&] { engine->failNext("testGroupLatency", EngineException(QStringLiteral("controller_unreachable"))); },
         "Something went wrong", false},
        {"delays came back", [&] { engine->setGroupLatency("Proxy", DelayMap{{"a", 70}}); }, std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.script();
        engine->hold(QStringLiteral("testGroupLatency"));
        const int reads = engine->callCount(QStringLiteral("proxies"));
        click("servers-measure-Proxy");
        EXPECT_TRUE(shown("servers-measure-Proxy-busy"));
        EXPECT_FALSE(scene->item("servers-measure-Proxy")->isEnabled());
        engine->release(QStringLiteral("testGroupLatency"));
        ASSERT_TRUE(test::spinUntil([&] {
            settle();
            return scene->item("servers-measure-Proxy")->isEnabled();
        }));
        // The rows show the new delays once the core is read again.
        EXPECT_EQ(engine->callCount(QStringLiteral("proxies")) > reads, c.reread);
        EXPECT_EQ(toast(), c.toast);
        dismissToast();
    }
}

class ArrivalMeasurement : public ServersScene {
protected:
    /// Opens the page on one selector whose members were last measured `age` ago (none: never),
    /// after the first frame.
    void openMeasured(std::optional<std::chrono::seconds> age) {
        ProxyTopology t;
        t.groups = {selector("Proxy", {"a", "b"}, "a")};
        const auto at = age ? std::optional(clock->now().plusMicros(-std::chrono::microseconds(*age).count()))
                            : std::nullopt;
        t.nodes = {{"a", {"ss", std::nullopt, at}}, {"b", {"ss", 40, std::nullopt}}};
        engine->setProxies(t);
        engine->setGroupLatency("Proxy", DelayMap{});
        start();
        connect();
        open();
        waitForList();
        test::spinFor(30ms);
        settle();
    }
    int measurements() const { return engine->callCount(QStringLiteral("testGroupLatency")); }

    /// Once after the first frame, without a word even though nothing answered; a card closed and
    /// opened again asks again.
    void expectOneSilentMeasurement() {
        ASSERT_TRUE(test::spinUntil([&] {
            settle();
            return measurements() == 1;
        }));
        test::spinFor(50ms);
        settle();
        EXPECT_EQ(measurements(), 1);
        EXPECT_EQ(toast(), std::nullopt);
        click("server-group-Proxy-header");
        EXPECT_EQ(scene->item("servers-measure-Proxy"), nullptr);
        click("server-group-Proxy-header");
        ASSERT_TRUE(test::spinUntil([&] {
            settle();
            return measurements() == 2;
        }));
    }
};

TEST_F(ArrivalMeasurement, AFreshMeasurementIsKept) {
    openMeasured(30s);
    EXPECT_TRUE(shown("servers-measure-Proxy"));
    EXPECT_EQ(textOf("servers-measure-Proxy-ago"), "Measured just now");
    EXPECT_EQ(measurements(), 0);
    // A measured member without a delay: "—" and "No answer".
    EXPECT_EQ(textOf("server-node-Proxy/a-latency"), QString::fromUtf8("—"));
    EXPECT_EQ(textOf("server-node-Proxy/a-badge-0-text"), "No answer");
}

TEST_F(ArrivalMeasurement, AStaleOneIsTakenOnceSilently) {
    openMeasured(90s);
    expectOneSilentMeasurement();
}

TEST_F(ArrivalMeasurement, AMissingOneIsTakenOnceSilently) {
    openMeasured(std::nullopt);
    expectOneSilentMeasurement();
}

TEST_F(ServersScene, AnOpenCardOfThousandsOfMembersBuildsOnlyTheRowsInView) {
    ProxyTopology t;
    QStringList members;
    for (int i = 1; i <= 2000; ++i) {
        members << QStringLiteral("n%1").arg(i, 4, 10, QChar(u'0'));
        t.nodes[members.back()] = {"ss", 50 + i % 7, std::nullopt};
    }
    t.groups = {group("Big", ProxyGroupKind::urlTest, members, "n0001")};
    engine->setProxies(t);
    start();
    open();
    connect();
    waitForList();
    // The only group opens on arrival; its rows are entries of the list, made as they come in view.
    ASSERT_TRUE(shown("server-node-Big/n0001"));
    const auto rowsMade = [&] {
        int made = 0;
        for (QObject* found : test::findAllInWindow(scene->window(), QStringLiteral("server-node-Big/*"))) {
            made += found->objectName().section(u'/', 1).contains(u'-') ? 0 : 1;
        }
        return made;
    };
    EXPECT_GT(rowsMade(), 5);
    EXPECT_LT(rowsMade(), 100);
    // Scrolled to its end, the last member is there.
    QQuickItem* list = scene->item("servers-list");
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(test::spinUntil([&] {
        QMetaObject::invokeMethod(list, "positionViewAtEnd");
        settle();
        return shown("server-node-Big/n2000");
    }));
}

TEST_F(ServersScene, TheListIsBuiltOffTheLoopAndAnOvertakenBuildIsDropped) {
    engine->setProxies(fixture());
    start();
    open();
    connect();
    waitForList();
    const QString proxy = QStringLiteral("server-group-Proxy");
    ASSERT_FALSE(shown("server-node-Proxy/a")) << "the Proxy card starts folded";
    {
        test::WorkerPoolHold hold;
        // Three builds asked for in a row; each overtakes the one before.
        model()->setExpanded(proxy, true);
        model()->setExpanded(proxy, false);
        model()->setExpanded(proxy, true);
        scene->settle();
        EXPECT_TRUE(model()->listPending());
        EXPECT_FALSE(shown("server-node-Proxy/a")) << "the rows wait for their build";
        EXPECT_TRUE(shown(proxy)) << "the list on screen stays meanwhile";
    }
    // The last build's rows come in: the card is open.
    EXPECT_TRUE(test::spinUntil([&] {
        settle();
        return shown("server-node-Proxy/a");
    }));
    EXPECT_FALSE(model()->listPending());
    ASSERT_EQ(model()->listEntries()[1].key, proxy);
    EXPECT_FALSE(model()->listEntries()[1].card->members.empty()) << "the last build, the card open, is the one kept";
}

TEST_F(ServersScene, ThePageIsMadeAfterItsFrameAndOneClosedBeforeThatLeavesNothing) {
    engine->setProxies(fixture());
    start();
    QMetaObject::invokeMethod(scene->root(), "openFor", Q_ARG(QVariant, kProfile), Q_ARG(QVariant, QStringLiteral("Work")));
    EXPECT_NE(scene->item("app-page"), nullptr);
    EXPECT_EQ(scene->item("serversScreen"), nullptr) << "made over the next turns of the loop";
    closePage();
    flushDeletes();
    settle();
    EXPECT_EQ(scene->item("app-page"), nullptr);
    EXPECT_EQ(scene->item("serversScreen"), nullptr);

    open();
    EXPECT_NE(scene->item("serversBack"), nullptr);
}

class LongList : public ServersScene {
protected:
    /// The group carrying the exit.
    [[nodiscard]] virtual int arrivalAt() const { return 10; }
    [[nodiscard]] virtual int groups() const { return 30; }

    void SetUp() override {
        // The session's exit, driven by hand: the arrival card is the one carrying it.
        states = std::make_shared<StreamController<ConnectionUiState>>(ConnectionUiState{});
        ProxyTopology t;
        for (int i = 0; i < groups(); ++i) {
            t.groups.push_back(selector(QStringLiteral("G%1").arg(i, 2, 10, QChar(u'0')).toUtf8().constData(),
                                        {"a", "b", "c"}, i == arrivalAt() ? "exit" : "a"));
            if (i == arrivalAt()) {
                t.groups.back().all << QStringLiteral("exit");
            }
        }
        engine->setProxies(t);
        start({connectionStateProvider.overrideWith(
            state::StreamProvider<ConnectionUiState>::SyncBuild([s = states](state::Ref) { return s->stream(); }))});
    }
    ~LongList() override { states.reset(); }

    /// Opens the page, connects through the exit and waits for the arrival card to be made.
    QQuickItem* connectAndWaitForTheArrivalCard() {
        open();
        ConnectionUiState connected;
        connected.state = EngineState::connected;
        connected.exitNode = QStringLiteral("exit");
        container->notifier(connectedProfileIdProvider)->set(kProfile);
        states->add(connected);
        const QString key = QStringLiteral("server-group-G%1").arg(arrivalAt(), 2, 10, QChar(u'0'));
        const bool made = test::spinUntil([&] {
            scene->settle();
            return body() == "list" && scene->item(key) != nullptr;
        }, 60s);
        EXPECT_TRUE(made) << "a long list takes a while to lay out on a loaded machine";
        return made ? scene->item(key) : nullptr;
    }

    std::shared_ptr<StreamController<ConnectionUiState>> states;
};

class LastArrival : public LongList {
protected:
    // A list whose last card is made with the first screenful.
    [[nodiscard]] int arrivalAt() const override { return 12; }
    [[nodiscard]] int groups() const override { return 13; }
};

// The last card cannot reach the top: the list scrolls to its very end, which is only known once
// the rows that the scroll brings into view have been made.
TEST_F(LastArrival, TheScrollToTheLastCardEndsAtTheListsEndWithTheCardWhole) {
    QQuickItem* card = connectAndWaitForTheArrivalCard();
    QQuickItem* list = scene->item("servers-list");
    ASSERT_NE(list, nullptr);
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->property("expanded").toBool());
    // Frame by frame, long enough for the expansion, the scroll and the rows it brings in.
    for (int frame = 0; frame < 150; ++frame) {
        (void)scene->grab();
        scene->stepAnimations(16);
        scene->settle();
    }
    const double contentY = list->property("contentY").toDouble();
    const double end = list->property("originY").toDouble() + list->property("contentHeight").toDouble() +
                       list->property("bottomMargin").toDouble() - list->height();
    EXPECT_NEAR(contentY, end, 1) << "the list stops at its end";
    const double cardTop = card->mapToItem(list, QPointF(0, 0)).y();
    EXPECT_GE(cardTop, 0);
    EXPECT_LT(cardTop, list->height());
}

TEST_F(LongList, TheArrivalCardReachesTheTopWithinFortyOneFrames) {
    QQuickItem* card = connectAndWaitForTheArrivalCard();
    QQuickItem* list = scene->item("servers-list");
    ASSERT_NE(list, nullptr);
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->property("expanded").toBool());
    const auto cardTop = [&] { return card->mapToItem(list, QPointF(0, 0)).y(); };
    EXPECT_GT(cardTop(), list->height()) << "the card starts below the view";
    // Frame by frame (each step renders one): the scroll starts at the latest on the 41st frame
    // after the expansion.
    const double startTop = cardTop();
    int frames = 0;
    while (frames < 100 && cardTop() > startTop - 1) {
        (void)scene->grab();
        scene->stepAnimations(16);
        ++frames;
    }
    EXPECT_LT(cardTop(), startTop - 1) << "the scroll has started";
    EXPECT_LE(frames, 41);
    scene->stepAnimations(300);
    EXPECT_NEAR(cardTop(), 0, 1);
}

// Thousands of servers in several groups: the page's rows are made in slices after its first
// frame, and what the user does while they are still coming in counts.
class SlicedBuild : public ServersScene {
protected:
    static constexpr int kGroups = 4;
    static constexpr int kMembers = 800;

    static QString member(int group, int i) { return QStringLiteral("g%1-n%2").arg(group).arg(i, 4, 10, QChar(u'0')); }
    static QString rowOf(int group, int i) { return QStringLiteral("server-node-G%1/").arg(group) + member(group, i); }

    void SetUp() override {
        states = std::make_shared<StreamController<ConnectionUiState>>(ConnectionUiState{});
        ProxyTopology t;
        for (int g = 0; g < kGroups; ++g) {
            QStringList members;
            for (int i = 1; i <= kMembers; ++i) {
                members << member(g, i);
                t.nodes[members.back()] = {"ss", 40 + i % 9, std::nullopt};
            }
            // The session's exit is the first group's first member: that card opens on arrival.
            t.groups.push_back(
                selector(QStringLiteral("G%1").arg(g).toUtf8().constData(), members, member(g, 1)));
        }
        engine->setProxies(t);
        start({connectionStateProvider.overrideWith(
            state::StreamProvider<ConnectionUiState>::SyncBuild([s = states](state::Ref) { return s->stream(); }))});
    }
    ~SlicedBuild() override { states.reset(); }

    [[nodiscard]] int pending() const { return scene->engine().incubationController()->incubatingObjectCount(); }

    /// The item of `name` once it is made, shown and inside the list's view, or null.
    [[nodiscard]] QQuickItem* inView(const QString& name) const {
        QQuickItem* list = scene->item(QStringLiteral("servers-list"));
        QQuickItem* found = scene->item(name);
        if (!list || !found || !shown(name)) {
            return nullptr;
        }
        const QRectF at = found->mapRectToItem(list, QRectF(0, 0, found->width(), found->height()));
        return at.top() >= 0 && at.bottom() <= list->height() ? found : nullptr;
    }

    /// Opens the page, connects through the first group's exit and turns the loop until the rows
    /// `names` are on screen, with rows still to make.
    void connectAndCatchTheBuildShowing(const QStringList& names) {
        open();
        ConnectionUiState connected;
        connected.state = EngineState::connected;
        connected.exitNode = member(0, 1);
        container->notifier(connectedProfileIdProvider)->set(kProfile);
        states->add(connected);
        ASSERT_TRUE(test::turnUntil(
            [&] { return std::all_of(names.begin(), names.end(), [&](const QString& n) { return inView(n); }); },
            30s))
            << names.join(u' ').toStdString();
        ASSERT_GT(pending(), 0) << "the rows were all made before these showed";
    }

    std::shared_ptr<StreamController<ConnectionUiState>> states;
};

TEST_F(SlicedBuild, APickOnARowShownWhileRowsAreStillBeingMadeIsTheSelection) {
    const QString was = rowOf(0, 1) + QStringLiteral("-current");
    ASSERT_NO_FATAL_FAILURE(connectAndCatchTheBuildShowing({rowOf(0, 3), was}));
    // No turn of the loop since the build was caught with views in flight, so the pick lands inside
    // it. The click's own handling may finish or drop what was in flight: the count after it says
    // nothing about when the pick came.
    test::clickItem(scene->window(), *inView(rowOf(0, 3)), std::nullopt, test::Settle::byTheLoop);
    // From the moment the pick shows, no later slice takes it back.
    bool picked = false;
    int undone = 0;
    ASSERT_TRUE(test::turnUntil([&] {
        const bool now = shown(rowOf(0, 3) + QStringLiteral("-current")) && !shown(was);
        undone += picked && !now;
        picked = picked || now;
        return picked && pending() == 0 && !model()->listPending();
    }));
    EXPECT_EQ(undone, 0);
    settle();
    // What a pick does after the build.
    ASSERT_EQ(engine->callCount(QStringLiteral("selectNode")), 1);
    EXPECT_EQ(engine->callsOf(QStringLiteral("selectNode")).front().arguments, (QStringList{"G0", member(0, 3)}));
    drainSettingsWrites();
    EXPECT_EQ(settings()["pinnedExits"], (Json{{"G0", member(0, 3).toStdString()}}));
    EXPECT_TRUE(shown(rowOf(0, 3) + QStringLiteral("-current")));
    EXPECT_FALSE(shown(was));
    // The pin is read back a moment after it is stored.
    EXPECT_TRUE(test::spinUntil([&] {
        settle();
        return textOf(rowOf(0, 3) + QStringLiteral("-badge-0-text")) == QStringLiteral("Your pick");
    }));
    EXPECT_EQ(textOf(QStringLiteral("server-group-G0-subtitle")), QString::fromUtf8("→ ") + member(0, 3));
}

TEST_F(SlicedBuild, AWheelTurnedWhileRowsAreStillBeingMadeKeepsItsPlace) {
    ASSERT_NO_FATAL_FAILURE(connectAndCatchTheBuildShowing({rowOf(0, 1)}));
    QQuickItem* list = scene->item(QStringLiteral("servers-list"));
    const double top = list->property("contentY").toDouble();
    const int slicesBefore = slicer->slices();
    test::wheelOverItem(scene->window(), *list, QPoint(0, -3 * 120), test::Settle::byTheLoop);
    EXPECT_GT(pending(), 0) << "the wheel came after the build";
    // Frame by frame until the list rests.
    for (int frame = 0; frame < 300; ++frame) {
        scene->stepAnimations(16);
        if (frame > 5 && !list->property("moving").toBool()) {
            break;
        }
    }
    const double scrolledTo = list->property("contentY").toDouble();
    EXPECT_GT(scrolledTo, top + 100) << "the wheel scrolled the list";
    EXPECT_GT(slicer->slices(), slicesBefore) << "rows were made after the wheel";
    QQuickItem* atTop = rowAt(list, 1);
    ASSERT_NE(atTop, nullptr);
    const QString topKey = atTop->property("key").toString();
    // The rest of the build, and a second of frames after it.
    settle();
    for (int frame = 0; frame < 60; ++frame) {
        scene->stepAnimations(16);
    }
    settle();
    EXPECT_NEAR(list->property("contentY").toDouble(), scrolledTo, 1) << "the list went back to " << list->property("contentY").toDouble();
    QQuickItem* stillAtTop = rowAt(list, 1);
    ASSERT_NE(stillAtTop, nullptr);
    EXPECT_EQ(stillAtTop->property("key").toString(), topKey);
}

} // namespace
} // namespace tarvel
