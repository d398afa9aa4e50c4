// The home screen over a real state graph (settings and subscriptions in a temporary folder, a
// fake clock, the scripted engine under the real controller) in an offscreen window; the
// connection state is a stream the test publishes to and the session failure a value it sets.
// The protection flow's connect and the page openers are recording stand-ins.

#include "app_test_support/macos_host_fixture.h"
#include "app_test_support/profile_builder.h"
#include "base/process_runner.h"
#include "data/application/base_providers.h"
#include "data/dns_fallback/dns_fallback_providers.h"
#include "data/host/host_state_providers.h"
#include "controls/hero_power_disc.h"
#include "data/session/connection_providers.h"
#include "data/session/engine_providers.h"
#include "data/settings/locale_notifier.h"
#include "data/navigation/nav_selection_notifier.h"
#include "data/notify/notify_providers.h"
#include "data/session/session_failure_providers.h"
#include "data/subscriptions/subscription_providers.h"
#include "data/settings/traffic_chart_visible_notifier.h"
#include "platform/window_service.h"
#include "engine_test_support/standin_core.h"
#include "platform/macos_dns_capture.h"
#include "provider_graph_fixture.h"
#include "support/colours.h"
#include "support/scene_page.h"
#include "ui/home/home_context.h"
#include "ui/home/home_view_model.h"
#include "ui/home/home_warning_model.h"
#include "ui/home/home_warning_pills.h"
#include "ui/home/system_proxy_capture_tag.h"
#include "ui/home/tun_recovery_banner_model.h"
#include "platform/other_hosts/windows_system_proxy.h"
#include "ui/root/app_root.h"
#include "ui/routing/action_context.h"
#include "ui/shell/shell_context.h"
#include "ui/subscriptions/subscriptions_context.h"

#include <QQmlContext>
#include <QRegularExpression>
#include <QQmlProperty>
#include <QQuickItem>
#include <QTest>
#include <gtest/gtest.h>

namespace tarvel {
namespace {

using namespace std::chrono_literals;
using test::near;

// Drives the home screen through connection states, stored subscriptions, session failures and
// recovery outcomes, then checks its texts, positions, colours and the calls its taps cause. A
// test calls start() to build the provider container and the scene, then loadHome() or
// loadShell(), and after that publish(), addProfile() or a provider's notifier to change what the
// screen shows. Taps end in the fixture's recording lists or in the scripted engine's call log,
// where the test reads them. The scene's models read the container, so the scene is dropped before
// the container wherever one test builds several graphs. Two helper classes near the end supply
// the system-proxy conditions that the scripted engine does not meet by itself.
ConnectionUiState stateOf(EngineState engine) {
    ConnectionUiState state;
    state.state = engine;
    return state;
}

// The exit has several meanings to the screen: a name gives "via Amsterdam", an empty string gives
// an empty line and the headline "Connected", and DIRECT gives "Not protected". The latency is
// left unset unless a test passes one, so "· 42 ms" is expected only where 42 was given.
ConnectionUiState connectedVia(std::optional<QString> exit, std::optional<std::int64_t> latency = std::nullopt) {
    ConnectionUiState state = stateOf(EngineState::connected);
    state.exitNode = std::move(exit);
    state.latencyMs = latency;
    return state;
}

SubscriptionProfile profileNamed(const QString& id, const QString& name) {
    return test::ProfileBuilder(id)
        .name(name)
        .url(QStringLiteral("https://provider.example/sub/") + id)
        .yaml(QStringLiteral("proxies:\n  - {name: a, type: http, server: 127.0.0.1, port: 1}\nrules: []\n"));
}

/// A test-owned session failure, so that one graph can see it change.
const state::StateProvider<std::optional<SessionFailure>> testFailureProvider{
    "testFailureProvider", [](state::Ref) { return std::optional<SessionFailure>(); }};

// The scene exists only after start(), so loading a screen or clicking before it would use a null
// pointer. The recording lists belong to the fixture and keep growing through a test; a test with
// several cases compares with an earlier count or clears them.
class HomeScreenTest : public test::ProviderGraphTest, public test::ScenePage {
protected:
    HomeScreenTest() {
        settleSpinMs = 2;
        settleDeletes = true;
    }
    ~HomeScreenTest() override {
        // The body of a destructor runs before members and base classes are destroyed, so the
        // scene and its models go while the container and the stream they use still exist.
        scene.reset();
        // The window service is set through a free function, so what it holds would outlast this
        // fixture and reach the next test if it were not cleared.
        setAppWindowService(nullptr);
    }

    // The caller's overrides come first in the list and the fixture's own three are appended. An
    // assertion that fails in here ends only this method, not the test that called it, because a
    // fatal assertion just returns from its function.
    void start(std::vector<state::Override> extra = {}, QSize window = QSize(800, 600)) {
        // The override hands out the stream of the fixture's controller, so publish() reaches
        // whichever container is current, also after a test has disposed of one and built another.
        extra.push_back(connectionStateProvider.overrideWith(
            state::StreamProvider<ConnectionUiState>::SyncBuild([this](state::Ref) { return states->stream(); })));
        // The tests compare English wording, so the platform's language is fixed and the machine's
        // own setting cannot change the result.
        extra.push_back(platformLocaleProvider.overrideWithValue(AppLocale(QStringLiteral("en"))));
        // Watching the test's provider, in place of returning a fixed value, lets a later set() on
        // it recompute the session failure in a running graph.
        extra.push_back(currentSessionFailureProvider.overrideWith(
            [](state::Ref ref) { return ref.watch(testFailureProvider); }));
        make(std::move(extra));
        // The failure can be written only once make() has created the container. A test sets the
        // member before start() and the screen then sees it from its first frame.
        if (failure) {
            container->notifier(testFailureProvider)->set(failure);
        }
        scene = std::make_unique<test::QmlScene>(window);
        initialiseUiBindings(scene->engine());
        // The locale's value arrives asynchronously. Waiting for it here keeps a screen from being
        // loaded and read before its language is known.
        ASSERT_TRUE(test::spinUntil([&] { return container->read(localeProvider).hasValue(); }));
    }

    // The lambdas capture the fixture, so the model that receives them must not outlive it. None
    // of the coroutines waits for anything, so each record is complete as soon as the action has
    // been called.
    HomeActions recordingActions() {
        HomeActions actions;
        actions.connect = [this](std::shared_ptr<ActionContext> context) -> QCoro::Task<void> {
            // The answer is taken during the call and stored as a plain value. Asking later would
            // tell about the screen at that later time, not at the tap.
            connects.push_back(context->stillShown());
            co_return;
        };
        actions.openServers = [this](QQuickItem*, SubscriptionProfile profile) { serversOpened << profile.id; };
        actions.openProviderPage = [this](std::shared_ptr<ActionContext>, QString page) -> QCoro::Task<void> {
            pagesOpened << page;
            co_return;
        };
        actions.chooseProtection = [this](std::shared_ptr<ActionContext>) -> QCoro::Task<void> {
            ++protectionChoices;
            co_return;
        };
        return actions;
    }

    /// The home screen alone, beside the window's message area.
    QQuickItem* loadHome() {
        // The raw pointer is for the tests' checks, while ownership passes to the scene on the
        // next line. After scene.reset() the pointer is stale until a screen is loaded again.
        homeModel = new HomeViewModel(*container, recordingActions(), scene->window().contentItem());
        scene->own(std::unique_ptr<HomeViewModel>(homeModel));
        // The alias forwards the initial property of the root item to the HomeScreen inside it.
        // The message area is placed beside it because the hint after a tap without VPN support is
        // read from a toast, which the home screen alone does not contain.
        QQuickItem* root = scene->loadQml("import QtQuick\nimport Tarvel.App\nimport Tarvel.Ui\n"
                                          "Item {\n property alias homeModel: home.homeModel\n"
                                          " HomeScreen { id: home; objectName: \"home\"; anchors.fill: parent }\n"
                                          " MessageArea { objectName: \"message-area\" }\n}\n",
                                          {{QStringLiteral("homeModel"), QVariant::fromValue(homeModel)}});
        // A failed load is reported with EXPECT, since the ASSERT forms return without a value and
        // cannot be used in a method that returns a pointer.
        EXPECT_NE(root, nullptr) << scene->lastErrors().toStdString();
        settle();
        return root;
    }

    /// The whole shell, its home screen's view model coming from the home context (with the
    /// protection flow's actions unless `recording`).
    QQuickItem* loadShell(bool recording = true) {
        // The contexts are attached before the QML is loaded, because the shell's home screen
        // takes its view model from the home context and has to find it there.
        ShellContext::of(scene->engine())->attach(*container);
        if (recording) {
            HomeContext::of(scene->engine())->attach(*container, recordingActions());
        } else {
            HomeContext::of(scene->engine())->attach(*container);
        }
        QQuickItem* root = scene->loadQml("import QtQuick\nimport Tarvel.App\nAppShell {}\n");
        EXPECT_NE(root, nullptr) << scene->lastErrors().toStdString();
        QQuickItem* home = item(QStringLiteral("destination-home"));
        // Here the model is found through the screen and is not created by the fixture. If the
        // home destination is missing, the pointer stays null and the check below reports it
        // instead of the test crashing on this line.
        homeModel = home ? home->property("homeModel").value<HomeViewModel*>() : nullptr;
        EXPECT_NE(homeModel, nullptr);
        settle();
        return root;
    }

    void publish(const ConnectionUiState& state) {
        states->add(state);
        // The stream delivers later than add() returns, so the test waits until the provider holds
        // a state equal in every compared field. Only then is settle() useful, since it lets the
        // screen follow a value that has already arrived.
        ASSERT_TRUE(test::spinUntil([&] { return container->read(connectionStateProvider).value() == state; }));
        settle();
    }

    void addProfile(const SubscriptionProfile& profile) {
        auto repository = container->read(subscriptionRepositoryProvider);
        test::await(repository->add(profile));
        // Finishing the write does not mean that the list provider has seen it. The wait compares
        // the whole profile, so a changed name or refresh error would count as not yet arrived,
        // and the null check covers a list that has no value yet.
        ASSERT_TRUE(test::spinUntil([&] {
            const auto list = container->read(profilesProvider).value();
            return list && std::any_of(list->begin(), list->end(), [&](const auto& p) { return p == profile; });
        }));
        settle();
    }

    [[nodiscard]] bool shown(const QString& name) const {
        QQuickItem* found = item(name);
        // isVisible() already takes the parents into account, but opacity() is the item's own. An
        // item inside a faded-out parent therefore counts as shown here; statisticsSeen() walks up
        // the parents where that matters.
        return found && found->isVisible() && found->opacity() > 0;
    }

    // Created with the fixture and not in start(), so the same controller serves each graph that a
    // test builds.
    std::unique_ptr<StreamController<ConnectionUiState>> states = std::make_unique<StreamController<ConnectionUiState>>();
    std::optional<SessionFailure> failure;
    HomeViewModel* homeModel = nullptr;
    std::vector<bool> connects;
    QStringList serversOpened;
    QStringList pagesOpened;
    int protectionChoices = 0;
};



/// The item of that name below `under`, by the visual tree.
QQuickItem* child(QQuickItem* under, const char* name) {
    if (!under) {
        return nullptr;
    }
    // The search goes depth first: an item is compared, then everything below it, then its next
    // sibling. The starting item itself is not compared, and the first match wins when a name
    // occurs twice.
    for (QQuickItem* item : under->childItems()) {
        if (item->objectName() == QLatin1String(name)) {
            return item;
        }
        if (QQuickItem* found = child(item, name)) {
            return found;
        }
    }
    return nullptr;
}

/// The item of that name in a dialog (its content, header or buttons), found by its key.
QQuickItem* inDialog(QObject* dialog, const char* name) {
    if (!dialog) {
        return nullptr;
    }
    // A dialog is not an item, so its parts have to be entered one by one. A part that is not set
    // converts to a null item, for which child() returns null, and the search goes on with the
    // next part.
    for (const char* part : {"contentItem", "header", "footer"}) {
        if (QQuickItem* found = child(dialog->property(part).value<QQuickItem*>(), name)) {
            return found;
        }
    }
    return nullptr;
}

QString childText(QQuickItem* under, const char* name) {
    QQuickItem* found = child(under, name);
    // A missing item gives a text that names it, such as "<missing warning-pill-label>", so the
    // comparison fails with a readable message instead of a null access.
    return found ? found->property("text").toString() : QStringLiteral("<missing %1>").arg(QLatin1String(name));
}

/// Whether any pixel of `area` of the image is within 2 of `colour` in every channel.
bool hasPixel(const QImage& image, const QRectF& area, const QColor& colour) {
    // The area is rounded outwards and then cut to the image, so the loops never read outside it:
    // an area from x 10.4 to 20.2 covers the pixels 10 to 20. An area wholly outside leaves
    // nothing to visit and the answer is false. Item coordinates are used as pixels directly,
    // which needs an image at a scale of one.
    const QRect box = area.toAlignedRect().intersected(image.rect());
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) {
            if (near(image.pixelColor(x, y), colour)) {
                return true;
            }
        }
    }
    return false;
}

TEST_F(HomeScreenTest, EachEngineStateHasItsHeadlineLineLabelIconAndTap) {
    start();
    (void)test::await(container->future(connectionControllerProvider));
    loadHome();
    ConnectionUiState failed = stateOf(EngineState::error);
    // The error code chooses the line under the headline: this one gives "Could not protect DNS on
    // this Mac".
    failed.errorCode = QStringLiteral("dns_capture_failed");
    struct Case {
        const char* name;
        ConnectionUiState state;
        const char* headline;
        const char* line;
        const char* label;
        int hero;
        ushort icon;
        bool connects;
    };
    // The last column says what a tap does. Disconnected and error start a connection, while
    // connecting and connected both disconnect, so a tap during an attempt cancels it.
    const std::vector<Case> cases = {
        {"disconnected", stateOf(EngineState::disconnected), "Disconnected", "Connect to protect your traffic",
         "Connect", Hero::Idle, 0xF021, true},
        {"connecting", stateOf(EngineState::connecting), "Connecting…", "Establishing connection…", "Connecting…",
         Hero::Connecting, 0xF021, false},
        {"connected", connectedVia(QStringLiteral("Amsterdam"), 42), "Secured", "via Amsterdam · 42 ms", "Disconnect",
         Hero::Connected, 0xF021, false},
        {"error", failed, "Connection failed", "Could not protect DNS on this Mac", "Retry", Hero::Error, 0xE105, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        publish(c.state);
        EXPECT_EQ(textOf("home-headline"), QString::fromUtf8(c.headline));
        EXPECT_EQ(textOf("home-hero-sublabel-text"), QString::fromUtf8(c.line));
        QQuickItem* power = item("home-power-button");
        EXPECT_EQ(power->property("actionLabel").toString(), QString::fromUtf8(c.label));
        EXPECT_EQ(power->property("heroState").toInt(), c.hero);
        EXPECT_EQ(power->property("icon").toString(), QString(QChar(c.icon)));

        // Both counts carry over from earlier cases, so each case compares with the number before
        // its own tap. The first case expects one connect and the error case, the second to
        // connect, expects two.
        const std::size_t before = connects.size();
        const int disconnects = engine->callCount(QStringLiteral("disconnect"));
        // A disconnect the engine holds open: the tap comes back without waiting for it.
        engine->hold(QStringLiteral("disconnect"));
        scene->click(item("hero-hit"));
        if (c.connects) {
            ASSERT_TRUE(test::spinUntil([&] { return connects.size() == before + 1; }));
            EXPECT_TRUE(connects.back()) << "on behalf of a screen still shown";
            EXPECT_EQ(engine->callCount(QStringLiteral("disconnect")), disconnects);
        } else {
            ASSERT_TRUE(test::spinUntil([&] { return engine->waiting(QStringLiteral("disconnect")) == 1; }));
            // Waiting for the held disconnect has already shown that the tap was handled, so an
            // unchanged count here means that no connect was started.
            EXPECT_EQ(connects.size(), before);
        }
        // Released after each case, also when nothing was held. Otherwise the disconnect of the
        // connecting case would still be waiting and the connected case would count two instead of
        // one.
        engine->release(QStringLiteral("disconnect"));
        settle();
    }
}

TEST_F(HomeScreenTest, InTheShellTheTapConnectsTheActiveSubscriptionThroughTheProtectionFlow) {
    start();
    (void)test::await(container->future(connectionControllerProvider));
    loadShell(false);
    // This is the only stored subscription, so it is the one the tap has to connect.
    const SubscriptionProfile profile = profileNamed(QStringLiteral("3"), QStringLiteral("Home"));
    addProfile(profile);
    publish(stateOf(EngineState::disconnected));
    scene->click(item("hero-hit"));
    // The id is recorded as a result of the connection, so waiting for it lets the whole flow run
    // before the engine's calls are counted. The count of exactly one also rules out a second
    // attempt from the same tap.
    ASSERT_TRUE(test::spinUntil([&] { return container->read(connectedProfileIdProvider) == profile.id; }));
    EXPECT_EQ(engine->callCount(QStringLiteral("connect")), 1);
}

TEST_F(HomeScreenTest, ADisconnectTapWithoutABuiltControllerDoesNothing) {
    start({connectionControllerProvider.overrideWith(
        [](state::Ref) -> QCoro::Task<std::shared_ptr<ConnectionController>> {
            // The co_return below is never reached, but it makes the lambda a coroutine. The
            // exception then ends up in the returned task, as from a controller that failed to
            // build, and is not thrown at whoever calls the lambda.
            throw std::runtime_error("no controller");
            co_return std::shared_ptr<ConnectionController>();
        })});
    loadHome();
    publish(connectedVia(QStringLiteral("Amsterdam")));
    scene->click(item("hero-hit"));
    // Nothing signals that a tap had no effect, so the test gives a wrong call 50 ms to appear
    // before it checks that there was none.
    test::spinFor(50ms);
    settle();
    EXPECT_EQ(engine->callCount(QStringLiteral("disconnect")), 0);
    EXPECT_TRUE(connects.empty());
}

TEST_F(HomeScreenTest, WithoutTheVpnTheButtonIsIdleAndATapOnlyShowsTheHint) {
    PlatformCapabilities capabilities = hostPlatformCapabilities();
    // Only this one capability is turned off; the others stay as the host reports them, so the
    // changed screen is due to this flag.
    capabilities.supportsVpn = false;
    start({platformCapabilitiesProvider.overrideWithValue(capabilities)});
    (void)test::await(container->future(connectionControllerProvider));
    loadHome();
    // The connected state is tried too, to show that the missing capability outranks the
    // connection: the exit name "x" appears nowhere and the button stays idle.
    for (const ConnectionUiState& state : {stateOf(EngineState::disconnected), connectedVia(QStringLiteral("x"))}) {
        publish(state);
        QQuickItem* power = item("home-power-button");
        EXPECT_EQ(power->property("heroState").toInt(), Hero::Idle);
        EXPECT_EQ(power->property("actionLabel").toString(), "");
        EXPECT_EQ(power->property("icon").toString(), QString(QChar(0xF021)));
        EXPECT_EQ(textOf("home-headline"), "Not available yet");
        EXPECT_EQ(textOf("home-hero-sublabel-text"), "VPN on this device is coming soon.");
        scene->click(item("hero-hit"));
        settle();
        EXPECT_EQ(textOf("app-toast-text"), "VPN on this device is coming soon.");
    }
    test::spinFor(20ms);
    EXPECT_TRUE(connects.empty());
    // The controller was built before the taps, so zero means that they did not ask for a
    // disconnect, not that there was no controller to ask.
    EXPECT_EQ(engine->callCount(QStringLiteral("disconnect")), 0);
}

TEST_F(HomeScreenTest, AnEmptyExitLineStillHoldsTwoLinesSoTheButtonStays) {
    start();
    loadHome();
    publish(connectedVia(QStringLiteral("Amsterdam"), 42));
    const double height = item("home-hero-sublabel")->height();
    const double buttonY = rectOf("home-power-button").y();
    // The bound is twice the font's pixel size: with a size of 14 the area would have to be at
    // least 28 high. Line spacing only adds to this, so the check holds for any font with normal
    // spacing.
    EXPECT_GE(height, 2 * theme().text().value("bodyMedium").toMap().value("pixelSize").toDouble());
    publish(connectedVia(QString()));
    EXPECT_EQ(textOf("home-hero-sublabel-text"), "");
    // Height and position are compared exactly, since even a small shift would make the button
    // jump when the exit's name disappears.
    EXPECT_EQ(item("home-hero-sublabel")->height(), height);
    EXPECT_EQ(rectOf("home-power-button").y(), buttonY);
    EXPECT_EQ(textOf("home-headline"), "Connected");
    // A probe target without an answer yet.
    ConnectionUiState probing = connectedVia(QString());
    // With a target set but no exit found, the same empty exit reads "Protection unconfirmed"
    // instead of leaving the line blank.
    probing.exitTarget = QStringLiteral("Proxy");
    publish(probing);
    EXPECT_EQ(textOf("home-hero-sublabel-text"), "Protection unconfirmed");
}

TEST_F(HomeScreenTest, ASubscriptionThatStopsTrafficEmptiesTheDisconnectedLine) {
    start();
    loadHome();
    publish(stateOf(EngineState::disconnected));
    EXPECT_EQ(textOf("home-hero-sublabel-text"), "Connect to protect your traffic");
    SubscriptionProfile expired = profileNamed(QStringLiteral("1"), QStringLiteral("Home"));
    // The stored refresh error alone marks the subscription as one that stops traffic. No
    // connection attempt is needed, so the invitation to connect disappears while the headline
    // still says "Disconnected".
    expired.lastRefreshError = QStringLiteral("sub_expired");
    addProfile(expired);
    EXPECT_EQ(textOf("home-hero-sublabel-text"), "");
    EXPECT_EQ(textOf("home-headline"), "Disconnected");
}

TEST_F(HomeScreenTest, TheConnectedSubscriptionsNameShowsAtTheTopAsPlainText) {
    start();
    loadHome();
    const SubscriptionProfile profile = profileNamed(QStringLiteral("1"), QStringLiteral("<b>Home</b>"));
    addProfile(profile);
    // The id is set directly, in place of a controller that would record it on connecting. It is
    // already present while the state is still connecting, which lets the next check show that the
    // name also needs an established connection.
    container->notifier(connectedProfileIdProvider)->set(profile.id);
    publish(stateOf(EngineState::connecting));
    EXPECT_FALSE(shown("home-connected-sublabel"));
    publish(connectedVia(QStringLiteral("Amsterdam")));
    ASSERT_TRUE(shown("home-connected-sublabel"));
    QQuickItem* name = item("home-connected-sublabel-name");
    EXPECT_EQ(name->property("text").toString(), "<b>Home</b>");
    // The text format is checked as well as the text, because a name containing markup has to
    // appear letter by letter and not in bold.
    EXPECT_EQ(name->property("textFormat").toInt(), Qt::PlainText);
    const QRectF label = rectOf("home-connected-sublabel");
    EXPECT_EQ(label.topLeft(), QPointF(24, 16));
}

TEST_F(HomeScreenTest, TheHeadlineTakesTheTonesColourAndCrossFades) {
    start();
    loadHome();
    publish(connectedVia(QStringLiteral("Amsterdam")));
    // Stepping 400 ms takes the 260 ms cross-fade to its end, so the picture contains the final
    // colour and no mixture.
    scene->stepAnimations(400);
    const QColor ok = theme().toneInk(theme().brand().value("power").value<QColor>());
    const QColor warning = theme().toneInk(theme().conn().value("warning").value<QColor>());
    // The pixel checks accept a small difference in each channel. If the two inks were that close,
    // finding one would also mean finding the other and the checks would prove nothing.
    ASSERT_FALSE(near(ok, warning));
    QImage image = scene->grab();
    EXPECT_TRUE(hasPixel(image, rectOf("home-headline"), ok));
    EXPECT_FALSE(hasPixel(image, rectOf("home-headline"), warning));

    // A direct exit: "Not protected" fades in over 260 ms while "Secured" fades out.
    publish(connectedVia(QStringLiteral("DIRECT")));
    EXPECT_EQ(textOf("home-headline"), "Not protected");
    // Half of the 260 ms fade. The bounds from 0.2 to 0.8 leave room for an easing curve and still
    // prove that both texts are partly visible at once.
    scene->stepAnimations(130);
    QQuickItem* a = item("home-headline-a");
    QQuickItem* b = item("home-headline-b");
    EXPECT_EQ(a->property("text").toString(), "Secured");
    EXPECT_EQ(b->property("text").toString(), "Not protected");
    EXPECT_GT(a->opacity(), 0.2);
    EXPECT_LT(a->opacity(), 0.8);
    EXPECT_GT(b->opacity(), 0.2);
    EXPECT_LT(b->opacity(), 0.8);
    // Together with the first step this makes 280 ms, just past the end of the fade, so the old
    // text must be fully gone and the new one fully opaque.
    scene->stepAnimations(150);
    EXPECT_EQ(a->opacity(), 0);
    EXPECT_EQ(b->opacity(), 1);
    image = scene->grab();
    EXPECT_TRUE(hasPixel(image, rectOf("home-headline"), warning));
    EXPECT_FALSE(hasPixel(image, rectOf("home-headline"), ok));
}

TEST_F(HomeScreenTest, AShortWindowHasTheSmallestButtonAndTheStatisticsWhereTheyFit) {
    start({}, QSize(700, 500));
    loadHome();
    ConnectionUiState state = connectedVia(QStringLiteral("Amsterdam"));
    // The session statistics need a starting time; the fake clock supplies it, so the shown
    // duration does not depend on how fast the test runs.
    state.sessionStart = clock->now();
    publish(state);
    EXPECT_TRUE(homeModel->layout().isShort);
    EXPECT_EQ(item("home-power-button")->property("size").toDouble(), 168);
    // The statistics sit beside the button only while they are narrow enough. In this window a
    // width of 242 still fits, while 243 sends them below. The measured width is used because it
    // depends on the font.
    EXPECT_EQ(homeModel->layout().overlayFits, homeModel->statsWidth() <= 242);
    QQuickItem* below = nullptr;
    // The same object name is used in more than one place, so the parent's name picks the copy
    // under the button. Taking the first match could test the wrong one.
    for (QQuickItem* candidate : scene->root()->findChildren<QQuickItem*>("home-session-stats-below")) {
        if (candidate->parentItem() && candidate->parentItem()->objectName() == "home-hero-column") {
            below = candidate;
        }
    }
    ASSERT_NE(below, nullptr);
    EXPECT_EQ(below->isVisible(), !homeModel->layout().overlayFits);
}

TEST_F(HomeScreenTest, ACompactWindowKeepsTheSectionsPlaceSoTheButtonDoesNotMoveOnConnect) {
    // No DNS capture to confirm: its pill would rightly lift the column.
    start({dnsCaptureProvider.overrideWithValue(std::shared_ptr<MacosDnsCapture>())}, QSize(500, 800));
    loadHome();
    publish(stateOf(EngineState::disconnected));
    // Entrance and fade animations are stepped to their end before positions are measured;
    // otherwise a difference could come from an animation still running.
    scene->stepAnimations(600);
    QQuickItem* section = item("home-traffic-section");
    ASSERT_NE(section, nullptr);
    EXPECT_TRUE(section->isVisible());
    // The section is visible to the layout but fully transparent. Hiding it with its visible
    // property would give its height away and the button would move once the connection stands.
    EXPECT_EQ(section->opacity(), 0);
    EXPECT_GT(section->height(), 0);
    const double buttonY = rectOf("home-power-button").y();
    const double sectionY = rectOf("home-traffic-section").y();

    ConnectionUiState state = connectedVia(QString());
    publish(state);
    scene->stepAnimations(600);
    EXPECT_EQ(section->opacity(), 1);
    EXPECT_EQ(rectOf("home-traffic-section").y(), sectionY);
    EXPECT_EQ(rectOf("home-power-button").y(), buttonY);
}

TEST_F(HomeScreenTest, AShortWindowWithAFailureLeavesTheSectionOut) {
    for (const bool withFailure : {false, true}) {
        SCOPED_TRACE(withFailure);
        // The scene goes first because its models still use the container. Pending settings writes
        // are then drained before the container is disposed of, so none is left to run in the next
        // round. The first round has no container yet, hence the check.
        scene.reset();
        if (container) {
            drainSettingsWrites();
            container->dispose();
            container.reset();
        }
        // Set before start(), which writes it into the new graph. Clearing it for the first round
        // matters as much as setting it for the second, since the member survives the rebuild.
        failure = withFailure ? std::optional(SessionFailure{SessionFailureKind::exitNotAnswering, std::nullopt})
                              : std::nullopt;
        start({}, QSize(800, 500));
        loadHome();
        publish(connectedVia(QStringLiteral("Amsterdam")));
        // Size and connection are the same in both rounds, so the failure alone decides whether
        // the traffic section is kept.
        EXPECT_EQ(shown("home-traffic-section"), !withFailure);
    }
}

/// How many of the session statistics a user sees: in the shell's corner, under the button or
/// under the chart.
int statisticsSeen(QQuickItem* root) {
    int seen = 0;
    for (QQuickItem* candidate : root->findChildren<QQuickItem*>()) {
        const QString name = candidate->objectName();
        if (name != "home-session-stats-corner" && name != "home-session-stats-below") {
            continue;
        }
        bool opaque = candidate->isVisible();
        // An item's opacity does not include that of its parents, so the loop climbs to the root
        // and stops at the first fully transparent one. A copy of opacity 1 inside a parent of
        // opacity 0 therefore counts as not seen.
        for (QQuickItem* up = candidate; up && opaque; up = up->parentItem()) {
            opaque = up->opacity() > 0;
        }
        seen += opaque ? 1 : 0;
    }
    return seen;
}

// Ten sizes, with and without the chart, connected and not, give 40 combinations. They are applied
// to one living shell, so each layout is reached from the one before it, as when a user drags the
// window's edge.
TEST_F(HomeScreenTest, OverSizesChartAndConnectionTheStatisticsShowExactlyOnce) {
    start();
    QQuickItem* shell = loadShell();
    const QSize sizes[] = {{800, 600}, {700, 500}, {1000, 480}, {640, 420}, {660, 700},
                           {599, 800}, {560, 460}, {420, 700}, {380, 420}, {1200, 900}};
    ConnectionUiState connected = connectedVia(QStringLiteral("Amsterdam"));
    connected.sessionStart = clock->now();
    for (const bool chart : {false, true}) {
        // The setting is changed by a toggle, so it is read first; toggling blindly could turn off
        // a chart that is already on.
        if (container->read(trafficChartVisibleProvider) != chart) {
            container->notifier(trafficChartVisibleProvider)->toggle();
        }
        for (const bool isConnected : {true, false}) {
            publish(isConnected ? connected : stateOf(EngineState::disconnected));
            for (const QSize& size : sizes) {
                SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height() << " chart " << chart
                                                << " connected " << isConnected);
                resize(size.width(), size.height());
                EXPECT_EQ(statisticsSeen(shell), isConnected ? 1 : 0);
            }
        }
    }
}

// --- Pills ------------------------------------------------------------------------------------------

TEST_F(HomeScreenTest, TheEmergencyAndTrafficPillsShowOnlyUnderTheirConditionWithTheirWording) {
    start();
    loadHome();
    EXPECT_FALSE(shown("emergency-channel-pill"));
    EXPECT_FALSE(shown("traffic-blocked-pill"));

    container->notifier(dnsFallbackEngagedProvider)->set(true);
    settle();
    QQuickItem* emergency = item("emergency-channel-pill");
    ASSERT_TRUE(shown("emergency-channel-pill"));
    EXPECT_EQ(childText(emergency, "warning-pill-label"), "Using a backup channel");
    // The caption is not inside the clickable chip but beside it, so the search starts from the
    // chip's parent.
    EXPECT_EQ(childText(emergency->parentItem(), "warning-pill-caption"),
              "The connection is slower than usual. We'll switch back to the main channel automatically once it's "
              "available.");
    // Its chip starts at the top of its box: the screen gives the gap.
    EXPECT_EQ(emergency->y(), 0);

    // The first flag decides whether the pill appears, the second only which wording it carries.
    // They are set one after the other to show the two effects apart.
    auto blocked = container->notifier(trafficBlockedProvider);
    auto held = container->notifier(trafficBlockHeldProvider);
    blocked->set(true);
    settle();
    QQuickItem* pill = item("traffic-blocked-pill");
    ASSERT_TRUE(shown("traffic-blocked-pill"));
    EXPECT_EQ(childText(pill, "warning-pill-label"), "Traffic is on hold");
    const QString notHeldCaption = childText(pill->parentItem(), "warning-pill-caption");
    EXPECT_EQ(notHeldCaption, "The connection dropped. Nothing is leaving the machine until it is back.");
    scene->click(pill);
    QObject* explainer = scene->object("traffic-blocked-explainer");
    ASSERT_TRUE(explainer && explainer->property("opened").toBool());
    EXPECT_EQ(explainer->property("title").toString(), "Why is there no internet?");
    EXPECT_TRUE(inDialog(explainer, "warning-pill-body")->property("text").toString().contains("after about half a minute"));
    // The explainer is closed before the second flag changes, so the check after that reads the
    // body from the model and does not need an open dialog.
    scene->click(inDialog(explainer, "warning-pill-dismiss"));
    settle();

    held->set(true);
    settle();
    EXPECT_EQ(childText(pill->parentItem(), "warning-pill-caption"),
              "The connection is gone. Nothing leaves this machine until the tunnel is back.");
    EXPECT_TRUE(homeModel->trafficBlocked()->body().contains("this block will not lift by itself"));
    // The held flag is still true here. The pill has to go all the same, which shows that a held
    // block without a blocked connection displays nothing.
    blocked->set(false);
    container->notifier(dnsFallbackEngagedProvider)->set(false);
    settle();
    EXPECT_FALSE(shown("traffic-blocked-pill"));
    EXPECT_FALSE(shown("emergency-channel-pill"));
}

TEST_F(HomeScreenTest, ThePrivateDnsPillShowsForStrictWhileConnectedAndReadsAgainOnResume) {
    int reads = 0;
    std::optional<PrivateDnsState> setting = PrivateDnsState{PrivateDnsMode::strict};
    // The lambda refers to the test's own variables, so a changed setting takes effect at the next
    // read and each read is counted.
    start({privateDnsStateProvider.overrideWith([&](state::Ref) -> QCoro::Task<std::optional<PrivateDnsState>> {
        ++reads;
        co_return setting;
    })});
    loadHome();
    EXPECT_FALSE(shown("private-dns-pill"));
    publish(connectedVia(QStringLiteral("Amsterdam")));
    ASSERT_TRUE(test::spinUntil([&] { settle(); return shown("private-dns-pill"); }));
    EXPECT_EQ(childText(item("private-dns-pill"), "warning-pill-label"), "Private DNS bypasses the VPN");
    const int before = reads;
    setting = PrivateDnsState{PrivateDnsMode::opportunistic};
    // Emits the signal that the application sends when it comes to the front. Changing the
    // variable alone notifies nobody, so without this the pill would keep the old value.
    QMetaObject::invokeMethod(qApp, "applicationStateChanged", Q_ARG(Qt::ApplicationState, Qt::ApplicationActive));
    ASSERT_TRUE(test::spinUntil([&] { settle(); return !shown("private-dns-pill"); }));
    // The pill's disappearance alone could have another cause; the higher count proves that the
    // setting was really read again.
    EXPECT_GT(reads, before);
}

TEST_F(HomeScreenTest, TheSystemProxyPillNeedsAnEngineThatCapturesThroughTheSystemProxy) {
    // The capture keeps its backup in the temporary folder. It is supplied so that the missing
    // pill below can only be due to the engine, not to the lack of a capture.
    auto capture = std::make_shared<WindowsSystemProxy>(folder.file(QStringLiteral("proxy_backup.json")),
                                                        LogonRepairEntry{}, QProcessRunner::shared(),
                                                        [](const QString&) {});
    start({systemProxyCaptureProvider.overrideWithValue(capture)});
    loadHome();
    publish(connectedVia(QStringLiteral("Amsterdam")));
    // The scripted engine, like the macOS one, captures with a tunnel.
    EXPECT_FALSE(shown("proxy-unprotected-pill"));
    EXPECT_FALSE(homeModel->systemProxy()->shown());
}

} // namespace

// An engine that captures traffic through the system proxy: the scripted engine under the tag.
class SystemProxyEngine final : public VpnEngine, public SystemProxyCaptureTag {
public:
    // The scripted engine is shared with the fixture, not copied, so a test can still steer it and
    // count its calls while the graph sees only the tagged wrapper. Each call is passed straight
    // on; the added base class is the whole difference.
    explicit SystemProxyEngine(std::shared_ptr<test::ScriptedVpnEngine> inner) : m_inner(std::move(inner)) {}
    QCoro::Task<void> connect(QString configuration) override { return m_inner->connect(std::move(configuration)); }
    QCoro::Task<void> disconnect() override { return m_inner->disconnect(); }
    [[nodiscard]] EngineStatus status() const override { return m_inner->status(); }
    [[nodiscard]] Stream<EngineStatus> statusStream() const override { return m_inner->statusStream(); }
    [[nodiscard]] Stream<Traffic> trafficStream() const override { return m_inner->trafficStream(); }
    [[nodiscard]] Stream<CoreLogEvent> logStream(CoreLogLevel level) override { return m_inner->logStream(level); }
    QCoro::Task<void> selectNode(QString group, QString node) override { return m_inner->selectNode(group, node); }
    QCoro::Task<std::optional<ConnectionsSnapshot>> connections() override { return m_inner->connections(); }
    QCoro::Task<void> setRoutingMode(RoutingMode mode, bool close) override { return m_inner->setRoutingMode(mode, close); }
    QCoro::Task<std::optional<ProxyTopology>> proxies() override { return m_inner->proxies(); }
    QCoro::Task<std::optional<std::int64_t>> testLatency(QString node) override { return m_inner->testLatency(node); }
    QCoro::Task<std::optional<DelayMap>> testGroupLatency(QString group) override {
        return m_inner->testGroupLatency(group);
    }
    QCoro::Task<void> dispose() override { return m_inner->dispose(); }

private:
    std::shared_ptr<test::ScriptedVpnEngine> m_inner;
};

namespace {

TEST_F(HomeScreenTest, WhileConnectedThroughTheSystemProxyTheNotTakenOverPillExplains) {
    auto capture = std::make_shared<WindowsSystemProxy>(folder.file(QStringLiteral("proxy_backup.json")),
                                                        LogonRepairEntry{}, QProcessRunner::shared(),
                                                        [](const QString&) {});
    // The wrapper has to replace the engine in the graph as well. With the capture alone the pill
    // stays hidden, as the test with the untagged engine shows.
    std::shared_ptr<VpnEngine> tagged = std::make_shared<SystemProxyEngine>(engine);
    start({systemProxyCaptureProvider.overrideWithValue(capture), engineProvider.overrideWithValue(tagged)});
    loadHome();
    EXPECT_FALSE(shown("proxy-unprotected-pill"));
    publish(connectedVia(QStringLiteral("Amsterdam")));
    ASSERT_TRUE(test::spinUntil([&] { settle(); return shown("proxy-unprotected-pill"); }));
    EXPECT_EQ(childText(item("proxy-unprotected-pill"), "warning-pill-label"), "Apps go around the VPN");
    EXPECT_TRUE(homeModel->systemProxy()->body().contains("Another VPN client may be holding it"));
}


} // namespace

// The system-proxy pill once the proxy is taken over and the environment names two proxies: the
// capture that would report it exists only in the Windows build, so its content comes in here.
class EnvironmentProxyPill final : public HomeWarningModel {
    Q_OBJECT
    Q_PROPERTY(bool environment READ environment NOTIFY changed)
public:
    // ready() is called here and not left to the base constructor, because a virtual call made
    // while the base is being built would not reach the update() of this class.
    explicit EnvironmentProxyPill(state::ProviderContainer& container) : HomeWarningModel(container) { ready(); }
    // The one content this model can show is the environment variant, so being shown and being
    // about the environment are the same thing here, and one change signal serves both.
    [[nodiscard]] bool environment() const { return shown(); }

protected:
    void update() override {
        show(systemProxyPillContent(texts(), true, std::nullopt, {QStringLiteral("A"), QStringLiteral("B")}));
    }
};

namespace {

TEST_F(HomeScreenTest, TheEnvironmentProxyPillCarriesItsOwnKeysAndNamesTheProxiesTwice) {
    start();
    auto* pill = new EnvironmentProxyPill(*container);
    // The scene owns the model, so it lives as long as the QML that binds to it and goes before
    // the container it was built from.
    scene->own(std::unique_ptr<EnvironmentProxyPill>(pill));
    QQuickItem* root = scene->loadQml("import QtQuick\nimport Tarvel.App\nItem {\n property var pill\n"
                                      " SystemProxyBadge { width: 400; warning: parent.pill }\n}\n",
                                      {{QStringLiteral("pill"), QVariant::fromValue(pill)}});
    ASSERT_NE(root, nullptr) << scene->lastErrors().toStdString();
    settle();
    // This asks for the item itself and not whether it is shown: under the environment variant the
    // ordinary pill must not be found at all, not even hidden.
    EXPECT_FALSE(item("proxy-unprotected-pill"));
    ASSERT_TRUE(shown("proxy-environment-pill"));
    EXPECT_EQ(childText(item("proxy-environment-pill"), "warning-pill-label"), "Some apps go around the VPN");
    scene->click(item("proxy-environment-pill"));
    QObject* explainer = scene->object("proxy-environment-explainer");
    ASSERT_TRUE(explainer && explainer->property("opened").toBool());
    EXPECT_EQ(explainer->property("title").toString(), "A proxy set on this computer comes first");
    const QString body = inDialog(explainer, "warning-pill-body")->property("text").toString();
    // The two names stand once in brackets and once in the instruction to remove them. Counting
    // both phrases separately catches a text in which one placeholder was left unfilled or filled
    // twice.
    EXPECT_EQ(body.count(QStringLiteral("(A, B)")), 1);
    EXPECT_EQ(body.count(QStringLiteral("remove A, B from")), 1);
}

TEST_F(HomeScreenTest, TheDnsPillGoesWhenTheCaptureIsConfirmed) {
    test::MacosHostFixture host;
    host.prepareStandinCore();
    test::StandinCoreOptions options;
    options.config["dns"] = {{"enable", true}, {"listen", "127.0.0.1:53"}, {"enhanced-mode", "fake-ip"},
                             {"fake-ip-range", "198.18.0.1/16"}, {"nameserver", {"192.0.2.1"}}};
    // Port 0 lets the system choose a free port, so the test needs no right to use port 53 and
    // does not collide with a resolver already running on the machine.
    options.profile = {{"dnsListen", "127.0.0.1:0"}};
    test::StandinCore resolver(options);
    resolver.start();
    MacosPlatformSettings settings = host.settings();
    settings.dnsListen = QStringLiteral("127.0.0.1:%1").arg(resolver.state().value("dnsPort", 0));
    auto capture = std::make_shared<MacosDnsCapture>([](const QString&) {}, settings);
    start({dnsCaptureProvider.overrideWithValue(capture)});
    loadHome();
    EXPECT_FALSE(shown("dns-unprotected-pill"));
    publish(connectedVia(QStringLiteral("Amsterdam")));
    // Being connected is not enough to count as protected: until the capture has been engaged, the
    // pill says that DNS protection is unconfirmed.
    ASSERT_TRUE(shown("dns-unprotected-pill"));
    EXPECT_EQ(childText(item("dns-unprotected-pill"), "warning-pill-label"), "DNS protection unconfirmed");
    // Remembered to show that confirming the capture removes only the pill and leaves the headline
    // as it was.
    const QString headline = textOf("home-headline");

    ASSERT_EQ(test::await(capture->engage()), DnsCaptureOutcome::captured);
    ASSERT_TRUE(test::spinUntil([&] { settle(); return !shown("dns-unprotected-pill"); }));
    EXPECT_EQ(textOf("home-headline"), headline);
    (void)test::await(capture->release());
}

TEST_F(HomeScreenTest, TheExitSilentPillFollowsTheExitsAnswerAndTheSubscriptionsRefusal) {
    start();
    loadHome();
    SubscriptionProfile profile = profileNamed(QStringLiteral("1"), QStringLiteral("Home"));
    profile.lastRefreshError = QStringLiteral("sub_expired");
    addProfile(profile);
    container->notifier(connectedProfileIdProvider)->set(profile.id);

    // The exit's answer has three values: unset while nothing is known, false for silence and true
    // for an answer. Only false may bring up the pill, so the test goes through all three.
    ConnectionUiState unknown = connectedVia(QStringLiteral("Amsterdam"));
    publish(unknown);
    EXPECT_FALSE(shown("exit-silent-pill")) << "not knowing yet is not silence";
    ConnectionUiState silent = unknown;
    silent.exitAnswers = false;
    publish(silent);
    ASSERT_TRUE(shown("exit-silent-pill"));
    EXPECT_EQ(childText(item("exit-silent-pill"), "warning-pill-label"), "What can I do?");

    // The session fails because of this very refusal: the subscription's own pill explains.
    container->notifier(testFailureProvider)->set(SessionFailure{SessionFailureKind::subscriptionRefused,
                                                                 QStringLiteral("sub_expired")});
    settle();
    // The failure's code equals the profile's stored error, sub_expired in both, so the
    // subscription already explains the silence. With sub_disabled in the failure the two differ
    // and the pill comes back, although the failure is of the same kind.
    EXPECT_FALSE(shown("exit-silent-pill"));
    // Another code than the stored one does not.
    container->notifier(testFailureProvider)->set(SessionFailure{SessionFailureKind::subscriptionRefused,
                                                                 QStringLiteral("sub_disabled")});
    settle();
    EXPECT_TRUE(shown("exit-silent-pill"));
    ConnectionUiState answering = silent;
    answering.exitAnswers = true;
    publish(answering);
    EXPECT_FALSE(shown("exit-silent-pill"));
}

// Builds one selector group over the given servers: members a and b give three nodes, a, b and the
// group itself. The first member is passed as the group's current choice; value(0) gives an empty
// string for an empty list instead of reading past its end.
ProxyTopology topologyWith(QStringList members) {
    ProxyTopology topology;
    topology.groups.append(ProxyGroup{QStringLiteral("Proxy"), ProxyGroupKind::selector, members.value(0), members});
    for (const QString& member : members) {
        topology.nodes[member] = ProxyNode{QStringLiteral("Shadowsocks"), std::nullopt, std::nullopt};
    }
    topology.nodes[QStringLiteral("Proxy")] = ProxyNode{QStringLiteral("Selector"), std::nullopt, std::nullopt};
    return topology;
}

TEST_F(HomeScreenTest, TheExitSilentRemedyAndBodyFollowTheSubscriptionAndItsServers) {
    struct Case {
        const char* name;
        std::optional<QString> refreshError;
        std::optional<QString> page;
        QStringList members;
        bool connectedKnown;
        const char* bodyStart;
        const char* action;
    };
    // The cases show which remedy wins. A reissued subscription leads to the account page although
    // a second server exists; otherwise a second server is offered before the page, and the page
    // only when there is a single server. Without a known connected subscription neither is
    // offered, even though a page and two servers are stored.
    const std::vector<Case> cases = {
        {"reissued with quota left and a page", QStringLiteral("sub_reissued"), QStringLiteral("https://p.example/me"),
         {"a", "b"}, true, "The connection is up and nothing leaks around the tunnel — but the provider",
         "Open my account"},
        {"a single server without a page", std::nullopt, std::nullopt, {"a"}, true,
         "The connection is up and nothing is leaking around the tunnel — but the only server", nullptr},
        {"a single server with a page", std::nullopt, QStringLiteral("https://p.example/me"), {"a"}, true,
         "The connection is up and nothing is leaking around the tunnel — but the only server", "Open my account"},
        {"another server to choose", std::nullopt, QStringLiteral("https://p.example/me"), {"a", "b"}, true,
         "The connection is up and nothing is leaking around it", "Choose a server"},
        {"no connected subscription", std::nullopt, QStringLiteral("https://p.example/me"), {"a", "b"}, false,
         "The connection is up and nothing is leaking around it", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene.reset();
        if (container) {
            drainSettingsWrites();
            container->dispose();
            container.reset();
        }
        // Each case gets a fresh engine whose servers are set before start(), so the graph never
        // sees the servers of the case before.
        engine = std::make_shared<test::ScriptedVpnEngine>();
        engine->setProxies(topologyWith(c.members));
        // The lists belong to the fixture and survive the rebuild, so an entry from an earlier
        // case would break the exact comparisons below.
        serversOpened.clear();
        pagesOpened.clear();
        start();
        loadHome();
        SubscriptionProfile profile = profileNamed(QStringLiteral("7"), QStringLiteral("Work"));
        profile.lastRefreshError = c.refreshError;
        profile.providerPageUrl = c.page;
        SubscriptionUserinfo quota;
        // Used traffic is 1 + 1 = 2 out of 1000, so 998 is left. The quota is thus far from used
        // up and cannot be the reason for the text that is shown.
        quota.upload = 1;
        quota.download = 1;
        quota.total = 1000;
        profile.userinfo = quota;
        addProfile(profile);
        // In the last case the profile is stored but not marked as connected, so the screen cannot
        // tell whose servers or page to offer.
        if (c.connectedKnown) {
            container->notifier(connectedProfileIdProvider)->set(profile.id);
        }
        ConnectionUiState silent = connectedVia(QStringLiteral("a"));
        silent.exitAnswers = false;
        publish(silent);
        // The number of servers decides both body and button, so the topology must have arrived
        // before the pill is opened; the pill alone can appear earlier.
        ASSERT_TRUE(test::spinUntil([&] {
            settle();
            return container->read(proxyTopologyProvider).hasValue() && shown("exit-silent-pill");
        }));
        scene->click(item("exit-silent-pill"));
        QObject* explainer = scene->object("exit-silent-explainer");
        ASSERT_TRUE(explainer && explainer->property("opened").toBool());
        const QString body = inDialog(explainer, "warning-pill-body")->property("text").toString();
        EXPECT_TRUE(body.startsWith(QString::fromUtf8(c.bodyStart))) << body.toStdString();
        QQuickItem* action = inDialog(explainer, "exit-silent-action");
        QQuickItem* dismiss = inDialog(explainer, "warning-pill-dismiss");
        ASSERT_NE(dismiss, nullptr);
        if (!c.action) {
            // One filled dismiss button.
            EXPECT_FALSE(action && action->isVisible());
            EXPECT_EQ(dismiss->property("kind").toString(), "filled");
            EXPECT_EQ(dismiss->property("text").toString(), "OK");
            scene->click(dismiss);
            continue;
        }
        ASSERT_TRUE(action && action->isVisible());
        EXPECT_EQ(action->property("text").toString(), QString::fromUtf8(c.action));
        // Beside an action the dismiss button steps back to plain text, so only one filled button
        // is seen in either form of the dialog.
        EXPECT_EQ(dismiss->property("kind").toString(), "text");
        scene->click(action);
        settle();
        // Opening the servers is a plain call, recorded by the time the click has settled, while
        // the page is opened by a coroutine and is therefore waited for. Each case that expects
        // the account button has a page, so the optional can be read.
        if (QString::fromUtf8(c.action) == "Choose a server") {
            EXPECT_EQ(serversOpened, QStringList{profile.id});
        } else {
            ASSERT_TRUE(test::spinUntil([&] { return !pagesOpened.isEmpty(); }));
            EXPECT_EQ(pagesOpened, QStringList{*c.page});
        }
    }
}

TEST_F(HomeScreenTest, TheSubscriptionsPillStandsAfterTheWarningsAndBeforeTheTunBanner) {
    start();
    // loadHome() supplies only the home model. The subscription pill takes its data from this
    // second context, which has to be attached before the QML is loaded.
    SubscriptionsContext::of(scene->engine())->attach(*container);
    loadHome();
    SubscriptionProfile expired = profileNamed(QStringLiteral("1"), QStringLiteral("Home"));
    expired.lastRefreshError = QStringLiteral("sub_expired");
    addProfile(expired);
    container->notifier(trafficBlockedProvider)->set(true);
    container->notifier(tunRecoveryOutcomeProvider)->set(TunRecoveryOutcome{TunFailureCause::coreCrashed, false, {}});
    settle();
    ASSERT_TRUE(shown("subscription-health-pill"));
    ASSERT_TRUE(shown("traffic-blocked-pill"));
    ASSERT_TRUE(shown("tun-recovery-banner"));
    // All three are shown at once and measured in the same coordinates, so two comparisons fix the
    // complete order from top to bottom.
    EXPECT_LT(rectOf("traffic-blocked-pill").y(), rectOf("subscription-health-pill").y());
    EXPECT_LT(rectOf("subscription-health-pill").y(), rectOf("tun-recovery-banner").y());
    // Detached while the container still exists, so the context keeps no hold on it into the
    // teardown.
    SubscriptionsContext::of(scene->engine())->detach();
}

// --- TUN banner -----------------------------------------------------------------------------------

TEST_F(HomeScreenTest, TheTunBannerShowsAFailedRecoveryWithItsWaysOut) {
    start();
    loadHome();
    auto outcome = container->notifier(tunRecoveryOutcomeProvider);
    EXPECT_FALSE(shown("tun-recovery-banner"));
    // A successful recovery stays silent even when an error text comes with it: the cause decides,
    // not the text.
    outcome->set(TunRecoveryOutcome{TunFailureCause::recovered, false, QStringLiteral("ignored")});
    settle();
    EXPECT_FALSE(shown("tun-recovery-banner"));

    // No error and an empty error have to look the same. A details button that opens an empty
    // dialog would be of no use, so both leave it out.
    for (const std::optional<QString>& error : {std::optional<QString>(), std::optional<QString>(QString())}) {
        outcome->set(TunRecoveryOutcome{TunFailureCause::coreCrashed, false, error});
        settle();
        ASSERT_TRUE(shown("tun-recovery-banner"));
        EXPECT_EQ(textOf("tun-recovery-message"), "The VPN core stopped — your traffic isn't protected");
        EXPECT_TRUE(shown("tun-recovery-retry"));
        EXPECT_TRUE(shown("tun-recovery-repair"));
        EXPECT_TRUE(shown("tun-recovery-dismiss"));
        EXPECT_FALSE(shown("tun-recovery-details"));
    }

    outcome->set(TunRecoveryOutcome{TunFailureCause::conflictingVpn, true, QStringLiteral("<i>wintun: busy</i>")});
    settle();
    ASSERT_TRUE(shown("tun-recovery-details"));
    EXPECT_EQ(textOf("tun-recovery-details"), "Details");
    scene->click(item("tun-recovery-details"));
    settle();
    QObject* dialog = scene->object("tun-recovery-details-dialog");
    ASSERT_TRUE(dialog && dialog->property("opened").toBool());
    EXPECT_EQ(dialog->property("title").toString(), "Details");
    // The text comes from outside the application's own wording, so it is shown with its angle
    // brackets and as plain text. It can also be selected, so that a user can copy it.
    EXPECT_EQ(textOf("tun-recovery-details-text"), "<i>wintun: busy</i>");
    EXPECT_EQ(item("tun-recovery-details-text")->property("textFormat").toInt(), Qt::PlainText);
    EXPECT_TRUE(item("tun-recovery-details-text")->property("selectByMouse").toBool());
    scene->click(item("tun-recovery-details-ok"));
    settle();
    // Closing is animated, so the dialog is still visible just after the click; 400 ms are stepped
    // before it is checked.
    scene->stepAnimations(400);
    EXPECT_FALSE(dialog->property("visible").toBool());

    scene->click(item("tun-recovery-repair"));
    ASSERT_TRUE(test::spinUntil([&] { return protectionChoices == 1; }));
    scene->click(item("tun-recovery-dismiss"));
    settle();
    // Dismissing clears the stored outcome and does not merely hide the banner, so a screen that
    // is loaded later would not show it again.
    EXPECT_EQ(container->read(tunRecoveryOutcomeProvider), std::nullopt);
    EXPECT_FALSE(shown("tun-recovery-banner"));
}

TEST_F(HomeScreenTest, TheTunBannersButtonsWrapEightApartAndTheirRunsFourApart) {
    // 330 is too narrow for the four buttons in one row, which the count at the end confirms.
    start({}, QSize(330, 800));
    loadHome();
    container->notifier(tunRecoveryOutcomeProvider)
        ->set(TunRecoveryOutcome{TunFailureCause::coreCrashed, false, QStringLiteral("core exited")});
    settle();
    ASSERT_TRUE(shown("tun-recovery-banner"));
    std::vector<QRectF> buttons;
    for (const char* key : {"tun-recovery-retry", "tun-recovery-repair", "tun-recovery-details", "tun-recovery-dismiss"}) {
        ASSERT_TRUE(shown(key)) << key;
        buttons.push_back(rectOf(key));
    }
    int wraps = 0;
    for (std::size_t i = 1; i < buttons.size(); ++i) {
        // Buttons whose tops differ by less than half a pixel are in one row. There the gap is
        // horizontal: a button ending at 100 is followed by one starting at 108. Otherwise a new
        // row has begun, which starts 4 below the last one and at the left edge of the first
        // button.
        if (std::abs(buttons[i].top() - buttons[i - 1].top()) < 0.5) {
            EXPECT_NEAR(buttons[i].left() - buttons[i - 1].right(), 8, 0.5) << i;
        } else {
            ++wraps;
            EXPECT_NEAR(buttons[i].top() - buttons[i - 1].bottom(), 4, 0.5) << i;
            EXPECT_NEAR(buttons[i].left(), buttons[0].left(), 0.5) << i;
        }
    }
    // Without this the test would also pass with all buttons in one row, and the spacing between
    // rows would never have been checked.
    EXPECT_GE(wraps, 1) << "the narrow banner wraps its buttons";
}

TEST_F(HomeScreenTest, ReconnectWithoutASubscriptionOnlyDisconnects) {
    start();
    (void)test::await(container->future(connectionControllerProvider));
    loadHome();
    container->notifier(tunRecoveryOutcomeProvider)->set(TunRecoveryOutcome{TunFailureCause::unknown, false, {}});
    settle();
    EXPECT_EQ(textOf("tun-recovery-message"), "VPN tunnel didn't start — your traffic isn't protected");
    scene->click(item("tun-recovery-retry"));
    // Checked directly after the click, without waiting: the outcome is cleared at once and not
    // when the reconnection has finished.
    EXPECT_EQ(container->read(tunRecoveryOutcomeProvider), std::nullopt);
    ASSERT_TRUE(test::spinUntil([&] { return engine->callCount(QStringLiteral("disconnect")) == 1; }));
    // The disconnect has been seen by now, so the extra 50 ms are for a connect that would follow
    // it. With no stored subscription there is nothing to connect to.
    test::spinFor(50ms);
    EXPECT_EQ(engine->callCount(QStringLiteral("connect")), 0);
}

TEST_F(HomeScreenTest, ReconnectConnectsTheActiveSubscriptionThroughTheControllerAndRecordsIt) {
    start();
    (void)test::await(container->future(connectionControllerProvider));
    loadHome();
    const SubscriptionProfile profile = profileNamed(QStringLiteral("5"), QStringLiteral("Home"));
    addProfile(profile);
    container->notifier(tunRecoveryOutcomeProvider)->set(TunRecoveryOutcome{TunFailureCause::coreCrashed, false, {}});
    settle();
    scene->click(item("tun-recovery-retry"));
    ASSERT_TRUE(test::spinUntil([&] { return container->read(connectedProfileIdProvider) == profile.id; }));
    // The anchors make the expression match the two whole names only, so a call such as
    // connections is left out. The order matters: the old session is ended before the new one
    // starts.
    EXPECT_EQ(engine->callNames().filter(QRegularExpression("^(dis)?connect$")), (QStringList{"disconnect", "connect"}));
    // The address comes from the configuration in profileNamed(), so finding it shows that the
    // engine received the settings of this subscription.
    EXPECT_TRUE(engine->callsOf(QStringLiteral("connect")).front().arguments.value(0).contains("127.0.0.1"));
    // Straight to the controller: the protection flow is not asked.
    EXPECT_TRUE(connects.empty());
    EXPECT_EQ(protectionChoices, 0);
}
} // namespace
} // namespace tarvel

#include "home_screen_test.moc"
