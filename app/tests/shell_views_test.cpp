// The shell, its title bar, the brand marks and the language picker over a real state graph
// (settings in a temporary folder, fake clock) in an offscreen window; the connection state is a
// stream the test publishes to, the window service the recording fake.

#include "app_test_support/fake_window_service.h"
#include "app_test_support/profile_builder.h"
#include "data/application/base_providers.h"
#include "data/session/connection_providers.h"
#include "data/appearance/hero_paw_cursors_notifier.h"
#include "data/settings/locale_notifier.h"
#include "data/navigation/nav_selection_notifier.h"
#include "data/session/session_failure_providers.h"
#include "platform/window_service.h"
#include "provider_graph_fixture.h"
#include "support/colours.h"
#include "support/scene_page.h"
#include "qml/theme_inputs.h"
#include "ui/home/cat_easter_egg_controller.h"
#include "ui/home/home_context.h"
#include "ui/root/app_root.h"
#include "ui/shell/shell_context.h"
#include "ui/shell/shell_model.h"
#include "ui/shell/title_bar_model.h"
#include "ui/subscriptions/subscriptions_context.h"
#include "data/subscriptions/subscription_providers.h"

#include <QCursor>
#include <QPainter>
#include <QPixmap>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

namespace tarvel {
namespace {

using namespace std::chrono_literals;


using test::near;
using test::over;

// The alpha is part of the text, so a failure message also shows a colour that differs only in its
// transparency.
QString describe(const QColor& c) {
    return c.name(QColor::HexArgb);
}

/// Paw cursors with distinct hot spots, so that a test can tell which one an item shows.
class FakePaws final : public HeroPawCursors {
public:
    void dispose() override { disposed = true; }
    // A cursor made from a pixmap reports Qt::BitmapCursor whichever picture it holds. The hot
    // spot is therefore what tells open (3, 4) from closed (7, 8).
    [[nodiscard]] QCursor open() const override { return QCursor(pixmap(), 3, 4); }
    [[nodiscard]] QCursor closed() const override { return QCursor(pixmap(), 7, 8); }
    bool disposed = false;

private:
    // At 16 by 16 the picture is large enough to hold both hot spots.
    static QPixmap pixmap() {
        QPixmap p(16, 16);
        p.fill(Qt::red);
        return p;
    }
};

class FakePawFactory final : public HeroPawCursorsFactory {
public:
    // Ignores the palette variant and finishes without waiting for anything. Its result still
    // reaches the graph through a provider, so a test waits for that provider to have a value
    // before it looks at a cursor.
    QCoro::Task<std::shared_ptr<HeroPawCursors>> create(PaletteVariant) override {
        co_return std::make_shared<FakePaws>();
    }
};

// Starts from the built-in brand and changes only what a test names. With an empty wordmark the
// built-in asset and its kind both stay, and the kind argument has no effect.
BrandConfig brandWith(bool mascot, bool paws, QString wordmark = {}, BrandWordmarkKind kind = BrandWordmarkKind::svg) {
    BrandConfig brand = BrandConfig::builtIn();
    brand.features.mascotEasterEgg = mascot;
    brand.features.pawCursors = paws;
    if (!wordmark.isEmpty()) {
        brand.wordmarkAsset = wordmark;
        brand.wordmarkKind = kind;
    }
    return brand;
}

// A connected session with an exit and no start time by default. Passing std::nullopt as the exit
// gives a session whose exit is not known, which the shell words differently. Whether the exit
// answers is left at the state's own default, and tests set it afterwards.
ConnectionUiState connectedState(std::optional<QString> exit = QStringLiteral("Amsterdam"),
                                 std::optional<Timestamp> start = std::nullopt) {
    ConnectionUiState state;
    state.state = EngineState::connected;
    state.exitNode = std::move(exit);
    state.sessionStart = start;
    return state;
}

// Joins a provider graph to an offscreen scene. A test calls start() first, then usually
// loadShell(), then publish() to move the session on. To start again within one test, the scene is
// reset before the container is disposed, because the scene's contexts are attached to that
// container.
class ShellViews : public test::ProviderGraphTest, public test::ScenePage {
protected:
    ShellViews() {
        settleSpinMs = 0;
        settleDeletes = true;
    }
    // The scene goes first, while the fixture's members and the base fixtures that it may still
    // use exist. The window service and the frame readers are set through free functions and
    // outlive a fixture, so they are put back here to keep one test's desktop settings out of the
    // next.
    ~ShellViews() override {
        scene.reset();
        setAppWindowService(nullptr);
        resetWindowFrameReaders();
    }

    // Builds the graph, the scene and the bindings between them, in that order. The failure is
    // copied into an override here, so it must be set before the call; setting it later changes
    // nothing. A failed ASSERT inside leaves only this function, and the calling test runs on.
    void start(std::vector<state::Override> extra = {}, QSize window = QSize(800, 600)) {
        // The stream is taken from whichever controller is in states when the provider is first
        // built. A test that replaces the controller must do so before start().
        extra.push_back(connectionStateProvider.overrideWith(
            state::StreamProvider<ConnectionUiState>::SyncBuild([this](state::Ref) { return states->stream(); })));
        extra.push_back(platformLocaleProvider.overrideWithValue(AppLocale(QStringLiteral("en"))));
        extra.push_back(currentSessionFailureProvider.overrideWithValue(failure));
        bool hasBrand = false;
        for (const auto& o : extra) {
            // Overrides are matched by the address of their provider. The plain brand is added
            // only when the caller brought none, so the brand provider is not overridden twice.
            hasBrand = hasBrand || o.target == &brandConfigProvider;
        }
        if (!hasBrand) {
            extra.push_back(brandConfigProvider.overrideWithValue(brandWith(false, false)));
        }
        make(std::move(extra));
        scene = std::make_unique<test::QmlScene>(window);
        initialiseUiBindings(scene->engine());
        // The contexts are looked up by engine, so a new scene needs them attached again. For the
        // same reason shellModel is fetched anew below, and a pointer kept from an earlier scene
        // must not be used.
        ShellContext::of(scene->engine())->attach(*container);
        HomeContext::of(scene->engine())->attach(*container);
        shellModel = ShellContext::of(scene->engine())->shell();
        // The locale is loaded asynchronously. Waiting here keeps a test from comparing words
        // before their language is known.
        ASSERT_TRUE(test::spinUntil([&] { return container->read(localeProvider).hasValue(); }));
    }

    // With inStack the shell is the first page of a stack named app-pages, which a test needs when
    // a page is to be pushed over it. The null transitions keep the stack from animating the
    // change itself.
    QQuickItem* loadShell(bool inStack = false) {
        const QByteArray qml = inStack ? QByteArray("import QtQuick\nimport QtQuick.Controls\nimport Tarvel.App\n"
                                                    "StackView { objectName: \"app-pages\"; initialItem: AppShell {}\n"
                                                    "  pushEnter: null; pushExit: null; popEnter: null; popExit: null }\n")
                                       : QByteArray("import QtQuick\nimport Tarvel.App\nAppShell {}\n");
        QQuickItem* root = scene->loadQml(qml);
        // This function returns a value, and the ASSERT macros work only in functions returning
        // void. A failed load is therefore reported and a null pointer returned, so a caller must
        // not count on the result after an error.
        EXPECT_NE(root, nullptr) << scene->lastErrors().toStdString();
        settle();
        return root;
    }

    // The stream delivers later, on the event loop. The wait ends when the provider holds an equal
    // state, and only then is the scene settled, so that bindings and layout have caught up when
    // the caller looks at them.
    void publish(const ConnectionUiState& state) {
        states->add(state);
        ASSERT_TRUE(test::spinUntil([&] { return container->read(connectionStateProvider).value() == state; }));
        scene->settle();
    }

    // A group other than conn or brand falls through to the scheme. A role that the map lacks
    // gives an invalid colour. The colour is read at the time of the call, so a test that changes
    // the palette must ask again.
    [[nodiscard]] QColor themeColor(const char* group, const char* role) const {
        const QVariantMap map = QString::fromLatin1(group) == "conn"    ? theme().conn()
                                : QString::fromLatin1(group) == "brand" ? theme().brand()
                                                                        : theme().scheme();
        return map.value(QString::fromLatin1(role)).value<QColor>();
    }

    // Leaves the button held, so a test can look at the pressed state before it calls release().
    // An offset of (0, 0) counts as none and means the centre, so the exact top left corner cannot
    // be asked for.
    void press(QQuickItem* at, QPointF offset = {}) {
        const QPoint p = at->mapToScene(offset.isNull() ? QPointF(at->width() / 2, at->height() / 2) : offset).toPoint();
        QTest::mousePress(&scene->window(), Qt::LeftButton, {}, p);
        scene->settle();
    }
    // Releases at the item's centre, whatever offset the press had.
    void release(QQuickItem* at) {
        const QPoint p = at->mapToScene(QPointF(at->width() / 2, at->height() / 2)).toPoint();
        QTest::mouseRelease(&scene->window(), Qt::LeftButton, {}, p);
        scene->settle();
    }

    // Replaced, not reused, when a test builds a second graph, so that each session begins with
    // nothing published.
    std::unique_ptr<StreamController<ConnectionUiState>> states = std::make_unique<StreamController<ConnectionUiState>>();
    // Read once by start(); empty means that the session has no failure.
    std::optional<SessionFailure> failure;
    // Null until start() has run, and replaced by each further start().
    ShellModel* shellModel = nullptr;
};

// --- Status word and tone ---------------------------------------------------------------------

TEST_F(ShellViews, StatusWordAndToneFollowTheSessionWithoutAStateAsDisconnected) {
    // An empty state means that nothing is published at all, which must read the same as a
    // disconnected session. The failure is separate from the state, since it comes from a provider
    // of its own.
    struct Case {
        const char* name;
        std::optional<ConnectionUiState> state;
        std::optional<SessionFailure> failure;
        QString word;
        Tone::Value tone;
    };
    ConnectionUiState silent = connectedState();
    silent.exitAnswers = false;
    ConnectionUiState unknown = connectedState();
    // An unknown answer is not a silent exit: only an explicit false gives the warning, and this
    // case reads "Secured" like an exit that answers.
    unknown.exitAnswers = std::nullopt;
    ConnectionUiState connecting;
    connecting.state = EngineState::connecting;
    ConnectionUiState failed;
    failed.state = EngineState::error;
    failed.errorCode = QStringLiteral("core_not_found");
    // The two cases with a failure are connected sessions as well, so they show that the failure
    // is looked at before the connection: the word and the tone come from it although the engine
    // is up. "Connected" without "Secured" is kept for a session whose exit is not known.
    const Case cases[] = {
        {"no state", std::nullopt, std::nullopt, "Disconnected", Tone::Idle},
        {"connecting", connecting, std::nullopt, "Connecting…", Tone::Connecting},
        {"observed exit", connectedState(), std::nullopt, "Secured", Tone::Ok},
        {"no exit", connectedState(std::nullopt), std::nullopt, "Connected", Tone::Unverified},
        {"silent exit", silent, std::nullopt, "The server is not answering", Tone::Warning},
        {"unknown answer", unknown, std::nullopt, "Secured", Tone::Ok},
        {"direct", connectedState("direct"), SessionFailure{}, "Not protected", Tone::Warning},
        {"failure", connectedState(), SessionFailure{SessionFailureKind::subscriptionRefused, "sub_expired"},
         "Subscription expired", Tone::Warning},
        {"error", failed, std::nullopt, "Connection failed", Tone::Error},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a graph of its own, because the failure is fixed when the graph is built.
        // The first turn has no container yet, hence the check before disposing.
        scene.reset();
        if (container) {
            container->dispose();
            container.reset();
        }
        states = std::make_unique<StreamController<ConnectionUiState>>();
        failure = c.failure;
        start();
        if (c.state) {
            publish(*c.state);
        }
        EXPECT_EQ(shellModel->statusWord(), c.word);
        EXPECT_EQ(shellModel->statusTone(), c.tone);
    }
}

// The dot is located again after the change, since the new word may alter the rail's layout. The
// last check keeps the test meaningful: if the brand's power colour equalled the connection colour
// for connected, a dot using the wrong one would pass.
TEST_F(ShellViews, TheOkDotIsTheBrandsPowerColourAndTheIdleDotTheIdleColour) {
    start();
    loadShell();
    const QPointF dot = rectOf("railStatusDot").center();
    EXPECT_TRUE(near(scene->pixel(dot), themeColor("conn", "idle")))
        << describe(scene->pixel(dot)).toStdString();
    publish(connectedState());
    (void)scene->grab();
    const QColor power = themeColor("brand", "power");
    EXPECT_TRUE(near(scene->pixel(rectOf("railStatusDot").center()), power))
        << describe(scene->pixel(rectOf("railStatusDot").center())).toStdString() << " vs "
        << describe(power).toStdString();
    EXPECT_NE(power, themeColor("conn", "connected"));
}

// The dot's colour for the other tones, one session after another in the same shell.
TEST_F(ShellViews, TheDotTakesEachTonesColour) {
    // The group and role name the expected colour for themeColor(), so the table follows the theme
    // and holds no colour values of its own.
    struct Case {
        const char* name;
        ConnectionUiState state;
        const char* group;
        const char* role;
    };
    ConnectionUiState connecting;
    connecting.state = EngineState::connecting;
    ConnectionUiState silent = connectedState();
    silent.exitAnswers = false;
    ConnectionUiState failed;
    failed.state = EngineState::error;
    failed.errorCode = QStringLiteral("core_not_found");
    // The session without a known exit takes a neutral text colour from the scheme, not a colour
    // of the connection group.
    const Case cases[] = {
        {"connecting", connecting, "conn", "connecting"},
        {"no exit", connectedState(std::nullopt), "scheme", "onSurfaceVariant"},
        {"silent exit", silent, "conn", "warning"},
        {"error", failed, "conn", "error"},
    };
    // One shell serves all the cases, so each colour has to replace the one before it.
    start();
    loadShell();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        publish(c.state);
        (void)scene->grab();
        const QColor dot = scene->pixel(rectOf("railStatusDot").center());
        EXPECT_TRUE(near(dot, themeColor(c.group, c.role)))
            << describe(dot).toStdString() << " vs " << describe(themeColor(c.group, c.role)).toStdString();
    }
}

// Loads the status component alone at a fixed width of 70, so the outcome does not hang on the
// rail's own width. The font scale is handed in as 0.8, the smallest value the shrinking gives; a
// word still too long at that size has to be cut.
TEST_F(ShellViews, ARailStatusWordShrinksThenIsCutAndSeveralWordsWrapToThreeLines) {
    start();
    QQuickItem* root = scene->loadQml(
        "import QtQuick\nimport Tarvel.App\n"
        "Column { RailStatus { objectName: 'one'; width: 70; word: 'Unbreakablewordthatgoesonandon'; fontScale: 0.8 }\n"
        "         RailStatus { objectName: 'many'; width: 70; word: 'one two three four five six seven eight nine ten' } }\n");
    ASSERT_NE(root, nullptr) << scene->lastErrors().toStdString();
    (void)scene->grab();
    QList<QQuickItem*> words;
    // Both components name their text item alike, so each is searched within its own parent, and
    // the order of the list follows the order of the two names.
    for (QQuickItem* status : {item("one"), item("many")}) {
        for (QQuickItem* child : status->findChildren<QQuickItem*>()) {
            if (child->objectName() == "railStatusWord") {
                words << child;
            }
        }
    }
    ASSERT_EQ(words.size(), 2);
    const double small = theme().text()["labelSmall"].toMap()["pixelSize"].toDouble();
    // Pixel sizes are whole numbers, so the shrunken size is compared with a tolerance of one
    // pixel.
    EXPECT_NEAR(words[0]->property("font").value<QFont>().pixelSize(), std::round(small * 0.8), 1);
    EXPECT_TRUE(words[0]->property("truncated").toBool());
    EXPECT_EQ(words[1]->property("lineCount").toInt(), 3);
    EXPECT_TRUE(words[1]->property("truncated").toBool());
}

// --- Form, destinations and the corner ---------------------------------------------------------

TEST_F(ShellViews, SixHundredWideGivesTheRailAndNarrowerTheBarsKeepingEachDestination) {
    start();
    loadShell();
    EXPECT_TRUE(shellModel->railFor(600));
    // A width that is not a number gives the rail. Comparisons with NaN are false, so a condition
    // written as "at least 600" would choose the bars here instead.
    EXPECT_TRUE(shellModel->railFor(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(shellModel->railFor(599.9));

    resize(600, 600);
    EXPECT_TRUE(shown("desktop-nav-rail"));
    EXPECT_TRUE(shown("nav-rail-divider"));
    // This asks that the item does not exist at all, which is stricter than shown() being false: a
    // hidden bar would fail it.
    EXPECT_FALSE(item("mobile-nav-bar"));
    EXPECT_DOUBLE_EQ(item("desktop-nav-rail")->width(), shellModel->railWidth());
    EXPECT_GE(shellModel->railWidth(), 98);
    EXPECT_LE(shellModel->railWidth(), 148);

    // A scrolled subscriptions page, then the narrow form: the same page, still scrolled.
    SubscriptionsContextBinding subscriptionViews(scene->engine(), *container);
    auto repository = container->read(subscriptionRepositoryProvider);
    // Twelve cards make the list longer than the window, so there is something to scroll. Each add
    // is awaited before the next begins.
    for (int i = 1; i <= 12; ++i) {
        test::await(repository->add(test::ProfileBuilder(QString::number(i))
                                        .name(QStringLiteral("Provider %1").arg(i))
                                        .url(QStringLiteral("https://provider.example/%1").arg(i))));
    }
    scene->click(item("rail-nav-subscriptions"));
    // The cards reach the page through the event loop, so the scene is settled on each turn of the
    // wait before the first card is looked for.
    ASSERT_TRUE(test::spinUntil([&] {
        scene->settle();
        return item("subscription-card-1") != nullptr;
    }));
    EXPECT_EQ(container->read(navSelectionProvider), NavId::subscriptions);
    // The page and its list are held by pointer across the resize below. Comparing the pointer
    // afterwards shows that the page was moved into the other form and not built again, which
    // would lose its scroll position.
    QQuickItem* subscriptions = item("destination-subscriptions");
    QQuickItem* scroll = item("subscriptions-list");
    scroll->setProperty("contentY", 240);
    EXPECT_TRUE(subscriptions->isVisible());
    EXPECT_FALSE(item("destination-home")->isVisible());

    // A tenth of a pixel under the limit is enough to change the form, so the width is not rounded
    // before it is compared.
    resize(599.9, 600);
    EXPECT_FALSE(item("desktop-nav-rail"));
    EXPECT_FALSE(shown("nav-rail-divider"));
    ASSERT_TRUE(shown("mobile-nav-bar"));
    ASSERT_TRUE(shown("mobile-top-bar"));
    EXPECT_EQ(item("destination-subscriptions"), subscriptions);
    EXPECT_EQ(scroll->property("contentY").toDouble(), 240);
    EXPECT_DOUBLE_EQ(item("mobile-nav-bar")->height(), 64 * theme().uiScale());
    // Settings, subscriptions, home from the left.
    const double settingsX = rectOf("navbar-settings").x();
    const double subscriptionsX = rectOf("navbar-subscriptions").x();
    const double homeX = rectOf("navbar-home").x();
    EXPECT_LT(settingsX, subscriptionsX);
    EXPECT_LT(subscriptionsX, homeX);
    scene->click(item("navbar-home"));
    EXPECT_EQ(container->read(navSelectionProvider), NavId::home);
    // The selection and the visible page are checked separately: the first belongs to the graph,
    // the second to the scene that follows it.
    EXPECT_TRUE(item("destination-home")->isVisible());
    EXPECT_FALSE(subscriptions->isVisible());
}

TEST_F(ShellViews, TheCornerShowsOnHomeWhileConnectedWithAStartAndFadesWhileScrolled) {
    start();
    loadShell();
    // Three conditions are taken in turn: no session, a session without a start time, and below a
    // session with one. Only the last shows the corner.
    EXPECT_FALSE(shown("home-session-corner"));
    publish(connectedState("Amsterdam", std::nullopt));
    EXPECT_FALSE(shown("home-session-corner"));

    // The start is 90,187 seconds before the fake clock's now, which is 25 hours, 3 minutes and 7
    // seconds. The hours must not wrap at 24.
    const Timestamp start = clock->now().plusMicros(-(25LL * 3600 + 3 * 60 + 7) * 1'000'000);
    publish(connectedState("Amsterdam", start));
    ASSERT_TRUE(shown("home-session-corner"));
    QQuickItem* badge = item("session-uptime-badge");
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->property("text").toString(), "25:03:07");
    clock->advance(1s);
    scene->settle();
    EXPECT_EQ(badge->property("text").toString(), "25:03:08");
    // 16 from the top and 24 from the right of the body.
    const QRectF body = rectOf("shell-body");
    const QRectF corner = rectOf("home-session-corner");
    EXPECT_DOUBLE_EQ(corner.top() - body.top(), 16);
    EXPECT_DOUBLE_EQ(body.right() - corner.right(), 24);
    // Beside a short window's button there is room for the single column; the narrow form's
    // two columns do not fit.
    EXPECT_TRUE(shown("home-session-stats-corner"));
    resize(590, 400);
    EXPECT_FALSE(shown("home-session-stats-corner"));
    EXPECT_TRUE(shown("session-uptime-badge"));
    // A window too low for the home screen's content, so that it scrolls.
    resize(800, 300);

    // Scrolling only counts if the content is higher than its view, so that is asserted before
    // contentY is used.
    QQuickItem* cornerItem = item("home-session-corner");
    QQuickItem* scroll = item("destination-home-scroll");
    ASSERT_GT(scroll->property("contentHeight").toDouble(), scroll->height());
    // Half a pixel is still treated as the top and 0.6 is not, so tiny offsets do not hide the
    // corner.
    scroll->setProperty("contentY", 0.5);
    scene->stepAnimations(200);
    EXPECT_EQ(cornerItem->opacity(), 1);
    scroll->setProperty("contentY", 0.6);
    // The fade is caught halfway at 80 ms and is over by 180 ms. The wide range in the middle
    // leaves the exact curve open while still ruling out a jump.
    scene->stepAnimations(80);
    EXPECT_GT(cornerItem->opacity(), 0.2);
    EXPECT_LT(cornerItem->opacity(), 0.8);
    scene->stepAnimations(100);
    EXPECT_EQ(cornerItem->opacity(), 0);

    // The flag survives a switch: away and back, still faded.
    scene->click(item("rail-nav-subscriptions"));
    EXPECT_FALSE(shown("home-session-corner"));
    scene->click(item("rail-nav-home"));
    ASSERT_TRUE(shown("home-session-corner"));
    // Home is still scrolled by 0.6 when it comes back, so the corner returns at opacity 0 without
    // first flashing up.
    EXPECT_EQ(item("home-session-corner")->opacity(), 0);

    scroll->setProperty("contentY", 0);
    scene->stepAnimations(200);
    EXPECT_EQ(item("home-session-corner")->opacity(), 1);

    // A session with a later start replaces the old one without a disconnect between them. The
    // badge has to count from the new start and not run on from 25 hours.
    publish(connectedState("Amsterdam", clock->now().plusMicros(-5'000'000)));
    EXPECT_EQ(item("session-uptime-badge")->property("text").toString(), "00:00:05");
    // The badge is looked up again, so the check also holds if the new session has been given a
    // new item.
    QQuickItem* latest = item("session-uptime-badge");
    // An attached property is not found by QObject::property. QQmlProperty can resolve it, but
    // only with the item's own context, in which the name Accessible is known.
    EXPECT_EQ(QQmlProperty(latest, "Accessible.name", qmlContext(latest)).read().toString(), "Session: 00:00:05");
}

// The corner decides whether its statistics fit from their width at the scale in force: when the
// shell is made at a UI scale other than 1 and whenever the scale changes after.
TEST_F(ShellViews, TheCornersStatisticsAreMeasuredAtTheScaleInForce) {
    // The expected answer comes from the model, fed with the body size that the corner itself
    // reports and the statistics' width measured now. Comparing it with what is shown catches a
    // corner that still uses a width from an earlier scale.
    const auto fitsNow = [&](double scale) {
        QQuickItem* corner = item("home-session-corner");
        return shellModel->statsFitOverlay(corner->property("bodyWidth").toDouble(),
                                           corner->property("bodyHeight").toDouble(), scale,
                                           shellModel->stats()->statsWidth(scene->window().width()));
    };
    // Counts how often the answer changes as the scale does. Without a change the comparisons
    // below would also pass for a corner that never measures again.
    int flips = 0;
    for (const double first : {1.25, 1.6, 0.8}) {
        for (const QSize window : {QSize(760, 420), QSize(900, 420)}) {
            SCOPED_TRACE(testing::Message() << window.width() << " made at " << first);
            scene.reset();
            if (container) {
                container->dispose();
                container.reset();
            }
            start({}, window);
            // Set before the shell is loaded, so the corner's first measurement is already made at
            // this scale. Setting it after loading would test only the change.
            scene->themeInputs().setUiScale(first);
            loadShell();
            publish(connectedState("Amsterdam", clock->now().plusMicros(-5'000'000)));
            ASSERT_TRUE(shown("home-session-corner"));
            // Holds the previous answer. It starts with the one for the first scale, so going from
            // that scale to 1.0 can count as a change too.
            bool last = fitsNow(first);
            EXPECT_EQ(shown("home-session-stats-corner"), last);
            for (const double scale : {1.0, 1.6, 0.8}) {
                SCOPED_TRACE(testing::Message() << "then at " << scale);
                scene->themeInputs().setUiScale(scale);
                scene->settle();
                const bool fits = fitsNow(scale);
                EXPECT_EQ(shown("home-session-stats-corner"), fits);
                flips += fits != last ? 1 : 0;
                last = fits;
            }
        }
    }
    EXPECT_GT(flips, 0) << "no case where the scale decides";
}

// A language change while connected words the statistics again and measures them again: in
// either language every label and value is whole (no ellipsis), beside the button or below it,
// and the corner shows them exactly where their new width fits.
TEST_F(ShellViews, AfterALanguageChangeTheSessionStatisticsAreWholeAndTheCornerFitsThemAsMeasured) {
    start({}, QSize(760, 420));
    loadShell();
    ConnectionUiState state = connectedState("Amsterdam", clock->now().plusMicros(-5'000'000));
    // Large amounts give long values, which makes cut text likelier to show up than it would be
    // with zeros.
    state.sessionUp = 123'456'789;
    state.sessionDown = 987'654'321'000;
    publish(state);
    QStringList seen;
    for (const QSize window : {QSize(760, 420), QSize(900, 420), QSize(1200, 800)}) {
        for (const double scale : {1.0, 1.6}) {
            resize(window.width(), window.height());
            scene->themeInputs().setUiScale(scale);
            // Each language is entered twice, so every window and scale sees a change in both
            // directions and a return to words that were measured before.
            for (const char* language : {"ru", "en", "ru", "en"}) {
                SCOPED_TRACE(testing::Message() << window.width() << "x" << window.height() << " at " << scale << ", "
                                                << language);
                test::await(container->notifier(localeProvider)->set(AppLocale(QString::fromLatin1(language))));
                settle();
                // The corner is checked for null before its body size is read. It stays visible
                // even when the statistics are not in it, because the uptime is shown there as
                // well.
                QQuickItem* corner = item("home-session-corner");
                ASSERT_TRUE(corner && corner->isVisible());
                const bool fits = shellModel->statsFitOverlay(corner->property("bodyWidth").toDouble(),
                                                              corner->property("bodyHeight").toDouble(), scale,
                                                              shellModel->stats()->statsWidth(window.width()));
                EXPECT_EQ(shown("home-session-stats-corner"), fits);
                // Remembers where the statistics were shown, so the end of the test can demand
                // that both places occurred.
                seen << (fits ? "corner" : "below");
                int whole = 0;
                // A std::function because the visitor calls itself. The second argument carries
                // the nearest enclosing statistic down the tree, so items named label or value
                // elsewhere in the window are not counted.
                std::function<void(QQuickItem*, const QQuickItem*)> visit = [&](QQuickItem* at, const QQuickItem* cube) {
                    // A hidden item ends the search of its whole subtree. The statistics that are
                    // not on show are therefore left out, and the count below stays at four times
                    // two, wherever the visible ones are.
                    if (!at->isVisible()) {
                        return;
                    }
                    if (at->objectName().startsWith(u"home-stat-")) {
                        cube = at;
                    }
                    if (cube && (at->objectName() == u"label" || at->objectName() == u"value")) {
                        EXPECT_FALSE(at->property("truncated").toBool())
                            << cube->objectName().toStdString() << " cuts \"" << at->property("text").toString().toStdString()
                            << "\" to " << at->width();
                        ++whole;
                    }
                    for (QQuickItem* child : at->childItems()) {
                        visit(child, cube);
                    }
                };
                visit(scene->window().contentItem(), nullptr);
                EXPECT_EQ(whole, 8) << "the four statistics, a label and a value each";
            }
        }
    }
    EXPECT_TRUE(seen.contains("corner") && seen.contains("below")) << seen.join(u' ').toStdString();
}

TEST_F(ShellViews, StatisticsFitBesideTheButtonOnlyWhereTheShortWindowLeavesRoom) {
    start();
    // The path through the model gives the same numbers as the plain calculation: with a button of
    // 168, (700 − 168) / 2 − 24 = 242 is left at its side. A window 800 high is not short, so even
    // a width of 900 is accepted.
    EXPECT_TRUE(shellModel->statsFitOverlay(700, 500, 1, 242));
    EXPECT_FALSE(shellModel->statsFitOverlay(700, 500, 1, 243));
    EXPECT_TRUE(shellModel->statsFitOverlay(400, 800, 1, 900));
}

// --- Home taps and paw cursors -------------------------------------------------------------------

TEST_F(ShellViews, EveryPressOnHomeCountsAHeroTapOnlyWithTheEasterEgg) {
    // The mascot is a brand feature, and the brand is fixed when the graph is built, so each value
    // gets a graph and a scene of its own.
    for (const bool mascot : {true, false}) {
        SCOPED_TRACE(mascot);
        scene.reset();
        if (container) {
            container->dispose();
            container.reset();
        }
        start({brandConfigProvider.overrideWithValue(brandWith(mascot, false))});
        loadShell();
        // Belongs to the current container, so it has to be fetched again in each turn of the
        // loop.
        auto controller = container->notifier(catEasterEggProvider);
        // Home is already selected: every press still counts.
        for (int i = 0; i < 5; ++i) {
            QQuickItem* home = item("rail-nav-home-area");
            press(home);
            release(home);
        }
        // Five presses bring on one showing, so seq is 1 and not 5. With the feature off the same
        // presses leave it at 0, and in neither case does the selection move.
        EXPECT_EQ(controller->showing(), mascot);
        EXPECT_EQ(container->read(catEasterEggProvider).seq, mascot ? 1 : 0);
        EXPECT_EQ(container->read(navSelectionProvider), NavId::home);
    }
}

TEST_F(ShellViews, TheBottomBarsHomeCellCountsItsTapsToo) {
    start({brandConfigProvider.overrideWithValue(brandWith(true, false))});
    loadShell();
    // Below 600 the bottom bar takes the rail's place. Its taps have to reach the same counter.
    resize(500, 600);
    for (int i = 0; i < 5; ++i) {
        scene->click(item("navbar-home"));
    }
    EXPECT_TRUE(container->notifier(catEasterEggProvider)->showing());
}

TEST_F(ShellViews, PawCursorsShowOpenOnHoverAndClosedWhilePressedElseThePointingHand) {
    start({brandConfigProvider.overrideWithValue(brandWith(false, true)),
           heroPawCursorsFactoryProvider.overrideWithValue(std::make_shared<FakePawFactory>())});
    // The cursors are made asynchronously. Waiting for them first means that the shell is loaded
    // with the pictures already there.
    ASSERT_TRUE(test::spinUntil([&] { return container->read(heroPawCursorsProvider).hasValue(); }));
    loadShell();
    QQuickItem* home = item("rail-nav-home-area");
    // The item's own cursor is read, so no pointer has to be moved over it. The wait covers the
    // time until the binding has passed the picture on.
    ASSERT_TRUE(test::spinUntil([&] { return home->cursor().shape() == Qt::BitmapCursor; }));
    EXPECT_EQ(home->cursor().hotSpot(), QPoint(3, 4));
    press(home);
    // The button is still held here, which is when the closed paw applies. It must change back on
    // release and not only when the pointer leaves.
    EXPECT_EQ(home->cursor().hotSpot(), QPoint(7, 8));
    release(home);
    EXPECT_EQ(home->cursor().hotSpot(), QPoint(3, 4));
    // The other items keep the click pointer of their own.
    EXPECT_NE(item("rail-nav-subscriptions-area")->cursor().shape(), Qt::BitmapCursor);
}

TEST_F(ShellViews, WithoutPawCursorsTheHomeItemShowsThePointingHand) {
    // The brand that start() adds by default has the paw cursors switched off.
    start();
    loadShell();
    EXPECT_EQ(item("rail-nav-home-area")->cursor().shape(), Qt::PointingHandCursor);
}

// --- Logs page and title bar ---------------------------------------------------------------------

TEST_F(ShellViews, TheLogsButtonOpensThePageWithATitleBarOnlyOnAReadyDesktopAndClosingReturns) {
    // Two conditions must both hold for a title bar: a platform with a desktop window and a window
    // that is ready. Each is switched off once while the other stays on.
    struct Case {
        bool desktop;
        bool ready;
    };
    for (const Case c : {Case{true, true}, Case{true, false}, Case{false, true}}) {
        SCOPED_TRACE(testing::Message() << c.desktop << c.ready);
        scene.reset();
        if (container) {
            container->dispose();
            container.reset();
        }
        // The readers are set before the shell is loaded and stay in force after this turn of the
        // loop, so the case is captured by value. The capabilities start from the host's own, and
        // only the desktop flag is changed.
        setWindowFrameReaders([c] { return c.ready; }, [c] {
            PlatformCapabilities caps = hostPlatformCapabilities();
            caps.desktopWindow = c.desktop;
            return caps;
        });
        setAppWindowService(std::make_shared<FakeWindowService>());
        start();
        QQuickItem* stack = loadShell(true);
        // Logs are opened from settings, a destination other than the first one. Coming back to it
        // shows that the selection was kept and did not fall back to home.
        container->notifier(navSelectionProvider)->setState(NavId::settings);
        scene->settle();
        scene->click(item("navLogsButton"));
        scene->stepAnimations(1000);
        ASSERT_TRUE(test::spinUntil([&] { return stack->property("depth").toInt() == 2; }));
        ASSERT_TRUE(shown("logsScreen"));
        EXPECT_EQ(shown("desktop-title-bar"), c.desktop && c.ready);
        // The bar is 36 high and pushes the page down by that much; without a bar the page begins
        // at the very top.
        EXPECT_DOUBLE_EQ(rectOf("logsScreen").top(), c.desktop && c.ready ? 36 : 0);
        scene->click(item("logsBack"));
        scene->stepAnimations(1000);
        ASSERT_TRUE(test::spinUntil([&] { return stack->property("depth").toInt() == 1; }));
        scene->stepAnimations(1000);
        EXPECT_EQ(container->read(navSelectionProvider), NavId::settings);
        EXPECT_TRUE(shown("destination-settings"));
    }
}

// Sets up a ready desktop with a recording window service, and leaves the loading to each test.
// The readers and the service are installed before any frame exists, so tests that need others
// must set them before they call loadFrames().
class TitleBar : public ShellViews {
protected:
    void SetUp() override {
        setWindowFrameReaders([] { return true; }, [] {
            PlatformCapabilities caps = hostPlatformCapabilities();
            caps.desktopWindow = true;
            return caps;
        });
        setAppWindowService(service);
        start();
    }
    // Stacks the given number of frames, each 800 by 200 with a child that fills it, so positions
    // within a frame can be worked out by hand. Loading replaces what the scene showed before, and
    // the frames drawn first give the layout its final sizes.
    QQuickItem* loadFrames(int count) {
        QByteArray qml = "import QtQuick\nimport Tarvel.App\nColumn { width: 800\n";
        for (int i = 0; i < count; ++i) {
            qml += "WindowFrame { objectName: 'frame" + QByteArray::number(i) +
                   "'; width: 800; height: 200; Rectangle { objectName: 'child" + QByteArray::number(i) +
                   "'; anchors.fill: parent; color: 'green' } }\n";
        }
        qml += "}\n";
        QQuickItem* root = scene->loadQml(qml);
        EXPECT_NE(root, nullptr) << scene->lastErrors().toStdString();
        scene->settle();
        (void)scene->grab();
        return root;
    }
    // Collects the models under the current root, so bars from an earlier load are not included.
    [[nodiscard]] std::vector<TitleBarModel*> bars() const {
        std::vector<TitleBarModel*> found;
        for (TitleBarModel* bar : scene->root()->findChildren<TitleBarModel*>()) {
            found.push_back(bar);
        }
        return found;
    }
    // Shared with the application's window service: the bars call it, while a test reads the
    // recorded calls and fires window events from the other side.
    std::shared_ptr<FakeWindowService> service = std::make_shared<FakeWindowService>();
};

TEST_F(TitleBar, WithoutADesktopOrBeforeTheSetUpTheChildStandsAloneWithNoExtraHeight) {
    for (const bool desktop : {false, true}) {
        // Being ready is the opposite of being a desktop here, so each turn lacks exactly one of
        // the two conditions.
        setWindowFrameReaders([desktop] { return !desktop; }, [desktop] {
            PlatformCapabilities caps = hostPlatformCapabilities();
            caps.desktopWindow = desktop;
            return caps;
        });
        loadFrames(1);
        EXPECT_FALSE(item("desktop-title-bar"));
        EXPECT_DOUBLE_EQ(rectOf("child0").top(), 0);
        EXPECT_DOUBLE_EQ(rectOf("child0").height(), 200);
    }
    setWindowFrameReaders([] { return true; }, [] {
        PlatformCapabilities caps = hostPlatformCapabilities();
        caps.desktopWindow = true;
        return caps;
    });
    loadFrames(1);
    ASSERT_TRUE(shown("desktop-title-bar"));
    EXPECT_DOUBLE_EQ(rectOf("desktop-title-bar").height(), 36);
    EXPECT_DOUBLE_EQ(rectOf("child0").top(), 36);
    // The frame keeps its height of 200. The bar's 36 come out of the child's share, which leaves
    // 164.
    EXPECT_DOUBLE_EQ(rectOf("child0").height(), 164);
}

TEST_F(TitleBar, DraggingMovesTheWindowAndADoubleClickAsksThenToggles) {
    loadFrames(1);
    QQuickItem* area = item("title-bar-drag-input");
    ASSERT_NE(area, nullptr);
    // Loading a frame already puts questions to the service, so the record is emptied before the
    // part that is compared exactly.
    service->clearCalls();
    const QPoint at = area->mapToScene(QPointF(300, 18)).toPoint();
    QTest::mousePress(&scene->window(), Qt::LeftButton, {}, at);
    // The movement is what starts the drag. A press and release in the same place asks nothing of
    // the service, as the edge test shows for this very point.
    QTest::mouseMove(&scene->window(), at + QPoint(12, 0));
    QTest::mouseRelease(&scene->window(), Qt::LeftButton, {}, at + QPoint(12, 0));
    scene->settle();
    EXPECT_EQ(service->calls(), QStringList{"startDragging"});

    service->clearCalls();
    QTest::mouseDClick(&scene->window(), Qt::LeftButton, {}, at);
    // The answer to isMaximized arrives later, and only then is maximize called, so the test waits
    // for the second call. Asking first is what lets the same double click restore a maximised
    // window.
    ASSERT_TRUE(test::spinUntil([&] { return service->calls().contains("maximize"); }));
    EXPECT_EQ(service->calls(), (QStringList{"isMaximized", "maximize"}));
    scene->settle();
    EXPECT_TRUE(shown("caption-restore"));
    EXPECT_FALSE(shown("caption-maximize"));

    service->clearCalls();
    scene->click(item("caption-restore-area"));
    // The restore button already knows what it does, so it calls unmaximize without a question.
    // The record is not cleared after this, which is why the last comparison begins with the same
    // call.
    EXPECT_EQ(service->calls(), QStringList{"unmaximize"});
    scene->click(item("caption-minimize-area"));
    scene->click(item("caption-close-area"));
    EXPECT_EQ(service->calls(), (QStringList{"unmaximize", "minimize", "close"}));
}

TEST_F(TitleBar, EachEdgeAndCornerStartsAResizeFromItselfAndNoneIsThereWhileMaximised) {
    loadFrames(1);
    const QQuickItem* frame = item("frame0");
    ASSERT_NE(frame, nullptr);
    struct Case {
        QPointF at;
        Qt::Edges edges;
    };
    // An edge is thinner than the stretch a corner covers along it: 7 pixels in from the left is
    // already content, while (8, 1) on the top edge still counts as the top left corner. Where two
    // edges meet, the corner wins over either edge.
    const Case cases[] = {
        {{2, 100}, Qt::LeftEdge},
        {{797, 100}, Qt::RightEdge},
        {{400, 2}, Qt::TopEdge},
        {{400, 197}, Qt::BottomEdge},
        {{2, 2}, Qt::TopEdge | Qt::LeftEdge},
        {{8, 1}, Qt::TopEdge | Qt::LeftEdge},
        {{797, 2}, Qt::TopEdge | Qt::RightEdge},
        {{2, 197}, Qt::BottomEdge | Qt::LeftEdge},
        {{797, 197}, Qt::BottomEdge | Qt::RightEdge},
        {{400, 100}, {}},  // the content
        {{7, 100}, {}},    // just inside the left edge
        {{300, 18}, {}},   // the title bar's drag area
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.at.x() << "," << c.at.y());
        service->clearCalls();
        const QPoint at = frame->mapToScene(c.at).toPoint();
        QTest::mousePress(&scene->window(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(&scene->window(), Qt::LeftButton, {}, at);
        scene->settle();
        // The fake records the flags as a number. Top is 1 and left is 2, so the top left corner
        // is expected as startResizing(3), and a point that belongs to no edge expects an empty
        // record.
        const QStringList expected = c.edges == Qt::Edges()
                                         ? QStringList{}
                                         : QStringList{QStringLiteral("startResizing(%1)").arg(c.edges.toInt())};
        EXPECT_EQ(service->calls(), expected);
    }
    // The press that follows is at (797, 100), which started a resize from the right edge in the
    // table above. The maximised state is the only difference.
    service->fire(WindowEvent::maximize);
    scene->settle();
    service->clearCalls();
    QTest::mousePress(&scene->window(), Qt::LeftButton, {}, frame->mapToScene(QPointF(797, 100)).toPoint());
    QTest::mouseRelease(&scene->window(), Qt::LeftButton, {}, frame->mapToScene(QPointF(797, 100)).toPoint());
    scene->settle();
    EXPECT_EQ(service->calls(), QStringList{});
}

// The main window's own service over a real window: a drag on an edge or a corner resizes it,
// never below its minimum size.
TEST_F(TitleBar, ADragOnAnEdgeOrACornerResizesTheWindowDownToItsMinimumSize) {
    QQuickWindow& window = scene->window();
    // These bounds are what the later drags run into. The starting size is larger in both
    // directions, so there is room to shrink.
    window.setMinimumSize(QSize(760, 600));
    window.setGeometry(QRect(200, 150, 1000, 700));
    scene->settle();
    // Takes the fake's place before the frame is loaded, so the frame works with the service that
    // really changes this window.
    setAppWindowService(std::make_shared<QtWindowService>(&window));
    QQuickItem* root = scene->loadQml("import QtQuick\nimport Tarvel.App\n"
                                      "WindowFrame { anchors.fill: parent; Rectangle { anchors.fill: parent; color: 'green' } }\n");
    ASSERT_NE(root, nullptr) << scene->lastErrors().toStdString();
    scene->settle();
    ASSERT_EQ(root->width(), 1000);

    // Pointer positions in screen coordinates, as the window moves under them.
    const auto drag = [&](QPoint from, QPoint by) {
        // Events take positions within the window, while the drag is given in screen coordinates.
        // The window's position is read again for each event, because dragging the left or top
        // edge moves the window itself.
        QTest::mousePress(&window, Qt::LeftButton, {}, from - window.position());
        scene->settle();
        // Four moves instead of one: if a step were measured against the wrong starting point, the
        // error would add up and show in the final geometry.
        for (int step = 1; step <= 4; ++step) {
            QTest::mouseMove(&window, from + by * step / 4 - window.position());
            scene->settle();
        }
        QTest::mouseRelease(&window, Qt::LeftButton, {}, from + by - window.position());
        scene->settle();
    };
    // The right edge follows only the horizontal part: 1000 + 120 = 1120, and the 40 downwards are
    // ignored.
    drag(QPoint(200 + 998, 150 + 300), QPoint(120, 40));
    EXPECT_EQ(window.geometry(), QRect(200, 150, 1120, 700));
    EXPECT_TRUE(test::spinUntil([&] { return root->width() == 1120; }));

    // For the top left corner the opposite sides stay where they are. The position goes to (140,
    // 100), and the size grows by the same amounts to 1120 + 60 and 700 + 50.
    drag(QPoint(200 + 1, 150 + 1), QPoint(-60, -50));
    EXPECT_EQ(window.geometry(), QRect(140, 100, 1180, 750));

    // Far more than the window can give up, so both sides stop at the minimum of 760 by 600 while
    // the top left corner keeps its place.
    drag(QPoint(140 + 1179, 100 + 749), QPoint(-2000, -2000));
    EXPECT_EQ(window.geometry(), QRect(140, 100, 760, 600));
    // The width is already at its minimum. The left edge must not push the window to the right
    // when it can no longer shrink, so the position stays at 140.
    drag(QPoint(140 + 1, 100 + 300), QPoint(500, 0));
    EXPECT_EQ(window.geometry(), QRect(140, 100, 760, 600));

    // A move after the release moves the window no more.
    QTest::mouseMove(&window, QPoint(300, 300));
    scene->settle();
    EXPECT_EQ(window.geometry(), QRect(140, 100, 760, 600));
}

TEST_F(TitleBar, TwoBarsBothFollowTheWindowsMaximiseEvents) {
    loadFrames(2);
    ASSERT_EQ(bars().size(), 2u);
    // The event is fired once on the shared service and has to reach both models, since each bar
    // listens for itself.
    service->fire(WindowEvent::maximize);
    scene->settle();
    for (TitleBarModel* bar : bars()) {
        EXPECT_TRUE(bar->maximized());
    }
    // Checked without settling the scene: the models change within the call that fires the event.
    service->fire(WindowEvent::unmaximize);
    for (TitleBarModel* bar : bars()) {
        EXPECT_FALSE(bar->maximized());
    }
    // The first answer arrives after a system maximise: each bar takes it.
    EXPECT_EQ(service->listenerCount(), 2u);
}

TEST_F(TitleBar, AnAnswerArrivingAfterTheBarIsGoneIsDropped) {
    // Set before the frame is loaded, because the bar asks for the window's state as it is
    // created. The answer held back is "maximised", which differs from what a new bar assumes and
    // so can be told apart.
    service->holdAnswers = true;
    service->maximized = true;
    loadFrames(1);
    EXPECT_EQ(service->heldQuestions(), 1u);
    EXPECT_EQ(service->listenerCount(), 1u);
    // Replacing the scene's content destroys the bar while its question is still open. It must
    // stop listening at once, which the count of 0 below confirms.
    scene->loadQml("import QtQuick\nItem {}\n");
    scene->settle();
    EXPECT_EQ(service->listenerCount(), 0u);
    service->release();
    // Gives the late answer time to arrive. Nothing is compared here: the danger is a reply that
    // touches the destroyed bar.
    test::spinFor(20ms);
    // And a bar still shown takes its late answer.
    loadFrames(1);
    ASSERT_EQ(bars().size(), 1u);
    // Answers are still being held, so until the next release the bar shows its starting value.
    EXPECT_FALSE(bars()[0]->maximized());
    service->release();
    ASSERT_TRUE(test::spinUntil([&] { return bars()[0]->maximized(); }));
}

TEST_F(TitleBar, HoveringCloseTurnsItRedWithAWhiteGlyphAndLeavingClearsIt) {
    loadFrames(1);
    QQuickItem* close = item("caption-close");
    // Three pixels in from the button's corner, which samples the background and not the glyph.
    const QPointF corner = close->mapToScene(QPointF(3, 3));
    const QColor canvas = theme().canvas();
    EXPECT_TRUE(near(scene->pixel(corner), canvas)) << describe(scene->pixel(corner)).toStdString();
    // From elsewhere first: a move to where the pointer already is would be no move.
    QTest::mouseMove(&scene->window(), QPoint(5, 300));
    scene->hover(close);
    (void)scene->grab();
    // The red is laid over the canvas at 88 per cent, so the pixel is compared with the blend and
    // not with the pure colour.
    const QColor red = over(QColor::fromRgba(0xFFE81123), 0.88, canvas);
    EXPECT_TRUE(near(scene->pixel(corner), red)) << describe(scene->pixel(corner)).toStdString();
    EXPECT_EQ(item("caption-close-glyph")->property("color").value<QColor>(), QColor(Qt::white));
    // The minimise button's glyph stays in its own colour when hovered.
    scene->hover(item("caption-minimize"));
    (void)scene->grab();
    // Moving to the neighbouring button ends the hover on close, so its background is the plain
    // canvas again.
    EXPECT_TRUE(near(scene->pixel(corner), canvas));
    EXPECT_NE(item("caption-minimize-glyph")->property("color").value<QColor>(), QColor(Qt::white));
}

TEST_F(TitleBar, TheRestoreGlyphIsDrawnInOutlineSoTheHoverColourShowsThroughIt) {
    loadFrames(1);
    // The restore button replaces the maximise button only in a maximised window, so that state is
    // brought about first.
    service->fire(WindowEvent::maximize);
    scene->settle();
    ASSERT_TRUE(shown("caption-restore"));
    QQuickItem* front = item("caption-restore-restore-front");
    ASSERT_NE(front, nullptr);
    // Drawn first: the buttons' row places the restore button where the maximise button was only
    // when it is laid out for a frame.
    (void)scene->grab();
    // The middle of the front square is where a filled glyph would hide the background. It is
    // sampled before and during the hover, and has to show the canvas first and the hover colour
    // afterwards.
    const QPointF inside = front->mapToScene(QPointF(front->width() / 2, front->height() / 2));
    const QColor canvas = theme().canvas();
    EXPECT_TRUE(near(scene->pixel(inside), canvas)) << describe(scene->pixel(inside)).toStdString();
    QTest::mouseMove(&scene->window(), QPoint(5, 300));
    scene->hover(item("caption-restore"));
    (void)scene->grab();
    const QColor onSurface = theme().scheme()["onSurface"].value<QColor>();
    // The hover colour of this button is the text colour at 8 per cent over the canvas.
    const QColor wash = over(onSurface, 0.08, canvas);
    EXPECT_TRUE(near(scene->pixel(inside), wash)) << describe(scene->pixel(inside)).toStdString();
    // The glyph's own lines are there: the front square's top edge in the glyph's colour.
    const QPointF edge = front->mapToScene(QPointF(front->width() / 2, 0.5));
    EXPECT_FALSE(near(scene->pixel(edge), wash)) << describe(scene->pixel(edge)).toStdString();
}

// --- Brand marks and the language picker --------------------------------------------------------

TEST_F(ShellViews, APngLogoStaysUntintedAndAnSvgOneFollowsThePalette) {
    QTemporaryDir dir;
    // Twice as wide as high, like the SVG below. A logo 20 high should therefore take an implicit
    // width of 40.
    QImage png(40, 20, QImage::Format_ARGB32);
    png.fill(QColor(10, 200, 30));
    ASSERT_TRUE(png.save(dir.filePath("wordmark.png")));
    QFile svg(dir.filePath("wordmark.svg"));
    ASSERT_TRUE(svg.open(QIODevice::WriteOnly));
    svg.write(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 40 20"><rect width="40" height="20" fill="#0a0"/></svg>)");
    svg.close();

    // A blue tint is set on the logo in the next line. The raster image has to keep its own green
    // regardless.
    start({brandConfigProvider.overrideWithValue(brandWith(false, false, dir.filePath("wordmark.png"), BrandWordmarkKind::png))});
    QQuickItem* root = scene->loadQml("import QtQuick\nimport Tarvel.App\nItem { BrandLogo { objectName: 'logo'; height: 20; width: implicitWidth; tint: 'blue' } }\n");
    ASSERT_NE(root, nullptr) << scene->lastErrors().toStdString();
    (void)scene->grab();
    EXPECT_DOUBLE_EQ(item("logo")->width(), 40);
    EXPECT_TRUE(near(scene->pixel(QPointF(20, 10)), QColor(10, 200, 30))) << describe(scene->pixel(QPointF(20, 10))).toStdString();

    scene.reset();
    // The brand cannot be changed in a running graph, so the second wordmark needs a new one, with
    // the scene taken down before the container.
    container->dispose();
    container.reset();
    start({brandConfigProvider.overrideWithValue(brandWith(false, false, dir.filePath("wordmark.svg")))});
    root = scene->loadQml("import QtQuick\nimport Tarvel.App\nItem { BrandLogo { height: 20; width: implicitWidth } }\n");
    ASSERT_NE(root, nullptr) << scene->lastErrors().toStdString();
    (void)scene->grab();
    // The file's own fill is green. Finding the scheme's primary colour in its place shows that an
    // SVG is tinted even when no tint is given.
    const QColor primary = themeColor("scheme", "primary");
    EXPECT_TRUE(near(scene->pixel(QPointF(20, 10)), primary)) << describe(scene->pixel(QPointF(20, 10))).toStdString();

    const ColorPalette other = ColorPalette::builtIn();
    ColorPalette changed = other;
    // Both variants are changed, so the test holds whether the light or the dark one is in force.
    changed.dark.brand.primary = Color::fromArgb(0xFF2050E0);
    changed.light.brand.primary = Color::fromArgb(0xFF2050E0);
    scene->themeInputs().setPalette(changed);
    // Lets any colour transition run to its end before the pixel is read.
    scene->stepAnimations(400);
    (void)scene->grab();
    const QColor next = themeColor("scheme", "primary");
    // Without a real change of the primary colour, the check after it would also pass for a logo
    // that ignores the palette.
    EXPECT_NE(next, primary);
    EXPECT_TRUE(near(scene->pixel(QPointF(20, 10)), next)) << describe(scene->pixel(QPointF(20, 10))).toStdString();
}

// One source drawn by several logos: each shows its own tint at its own size, and a logo whose
// source turns to a raster image shows it as it is.
TEST_F(ShellViews, LogosOfOneSourceKeepTheirOwnTintAndSizeAndFollowANewSource) {
    QTemporaryDir dir;
    QFile svg(dir.filePath("wordmark.svg"));
    ASSERT_TRUE(svg.open(QIODevice::WriteOnly));
    svg.write(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 40 20"><rect width="40" height="20" fill="#0a0"/></svg>)");
    svg.close();
    QImage png(40, 20, QImage::Format_ARGB32);
    png.fill(QColor(10, 200, 30));
    ASSERT_TRUE(png.save(dir.filePath("wordmark.png")));

    start();
    const QByteArray source = QUrl::fromLocalFile(dir.filePath("wordmark.svg")).toString().toUtf8();
    QByteArray qml = "import QtQuick\nimport Tarvel.App\nItem {\n";
    // Name, vertical position and tint. The logos a, c and d share a tint, and d has a different
    // height, so neither the source alone nor source and tint together identify one picture.
    const char* logos[][3] = {{"a", "0", "red"}, {"b", "20", "blue"}, {"c", "40", "red"}, {"d", "80", "red"}};
    for (const auto& logo : logos) {
        const QByteArray height = QByteArray(logo[0]) == "d" ? "40" : "20";
        qml += QByteArray("BrandLogoImage { objectName: '") + logo[0] + "'; y: " + logo[1] + "; height: " + height +
               "; width: implicitWidth; source: '" + source + "'; tint: '" + logo[2] + "' }\n";
    }
    qml += "}\n";
    QQuickItem* root = scene->loadQml(qml);
    ASSERT_NE(root, nullptr) << scene->lastErrors().toStdString();
    (void)scene->grab();
    // Twice the height gives twice the width, from the 40 by 20 shape of the source.
    EXPECT_DOUBLE_EQ(item("d")->width(), 80);
    // One point in each logo. The last, at x = 70, lies beyond the 40-wide ones and is covered
    // only if d is really drawn at its larger size.
    const struct {
        QPointF at;
        QColor colour;
    } probes[] = {{{20, 10}, Qt::red}, {{20, 30}, Qt::blue}, {{20, 50}, Qt::red}, {{70, 110}, Qt::red}};
    for (const auto& probe : probes) {
        EXPECT_TRUE(near(scene->pixel(probe.at), probe.colour)) << describe(scene->pixel(probe.at)).toStdString();
    }
    // Beyond the 40-wide logos: nothing drawn there.
    EXPECT_FALSE(near(scene->pixel(QPointF(60, 10)), Qt::red));

    // The tints of two logos are exchanged after both have been drawn. Each must be drawn again in
    // its new colour and not keep, or pass on, the picture made for the old one.
    item("b")->setProperty("tint", QColor(Qt::red));
    item("a")->setProperty("tint", QColor(Qt::blue));
    (void)scene->grab();
    EXPECT_TRUE(near(scene->pixel(QPointF(20, 10)), Qt::blue)) << describe(scene->pixel(QPointF(20, 10))).toStdString();
    EXPECT_TRUE(near(scene->pixel(QPointF(20, 30)), Qt::red)) << describe(scene->pixel(QPointF(20, 30))).toStdString();

    // The kind and the source change together, and the red tint stays set. The raster image has to
    // appear in its own green despite it.
    item("c")->setProperty("kind", QStringLiteral("png"));
    item("c")->setProperty("source", QUrl::fromLocalFile(dir.filePath("wordmark.png")));
    (void)scene->grab();
    EXPECT_TRUE(item("c")->property("loaded").toBool());
    EXPECT_TRUE(near(scene->pixel(QPointF(20, 50)), QColor(10, 200, 30))) << describe(scene->pixel(QPointF(20, 50))).toStdString();
}

TEST_F(ShellViews, TheMorseWordmarkWritesTheBrandNameInTheMorseFont) {
    start();
    QQuickItem* root = scene->loadQml("import QtQuick\nimport Tarvel.App\nItem { BrandMorseWordmark {} }\n");
    ASSERT_NE(root, nullptr) << scene->lastErrors().toStdString();
    QQuickItem* morse = item("settings-brand-morse");
    ASSERT_NE(morse, nullptr);
    EXPECT_EQ(morse->property("text").toString(), BrandConfig::builtIn().name);
    const QFont font = morse->property("font").value<QFont>();
    // QFontInfo names the font actually found. QFont::family would only repeat the requested name,
    // even if another font had been put in its place.
    EXPECT_EQ(QFontInfo(font).family(), "MorseCodePro");
    // "E" is one dot and "T" one dash: the dash is the wider glyph.
    const QFontMetricsF metrics(font);
    // The widths prove that Morse glyphs are drawn: "0" is five dashes, so it is wider than the
    // single dash of "T". In an ordinary font these relations need not hold.
    EXPECT_LT(metrics.horizontalAdvance("E"), metrics.horizontalAdvance("T"));
    EXPECT_LT(metrics.horizontalAdvance("T"), metrics.horizontalAdvance("0"));
}

TEST_F(ShellViews, ThePickerShowsEnglishWithoutALocaleAndChoosingTheCurrentLanguageSavesItAgain) {
    // The platform speaks Russian and nothing is stored yet.
    make({platformLocaleProvider.overrideWithValue(AppLocale(QStringLiteral("ru"))),
          connectionStateProvider.overrideWith(state::StreamProvider<ConnectionUiState>::SyncBuild(
              [this](state::Ref) { return states->stream(); })),
          brandConfigProvider.overrideWithValue(brandWith(false, false))});
    // This test builds its scene by hand, because start() sets the platform language to English
    // and waits for the locale, and the moment before that wait is what is examined here.
    scene = std::make_unique<test::QmlScene>(QSize(400, 400));
    initialiseUiBindings(scene->engine());
    // The picker's model starts the locale's load; until it ends there is no locale.
    ShellContext::of(scene->engine())->attach(*container);
    // Read before the event loop has had a chance to finish the load. The picker falls back to
    // English in this moment, although the platform speaks Russian.
    EXPECT_FALSE(container->read(localeProvider).hasValue());
    EXPECT_EQ(ShellContext::of(scene->engine())->languages()->currentLabel(), "English");
    QQuickItem* root = scene->loadQml("import QtQuick\nimport Tarvel.App\nItem { LanguagePicker { x: 20; y: 20 } }\n");
    ASSERT_NE(root, nullptr) << scene->lastErrors().toStdString();
    QQuickItem* label = item("pill-select-label");
    ASSERT_NE(label, nullptr);
    ASSERT_TRUE(test::spinUntil([&] { return container->read(localeProvider).hasValue(); }));
    scene->settle();
    EXPECT_EQ(label->property("text").toString(), "Русский");
    // Showing the platform's language does not store it. That keeps a choice made by the user
    // apart from a mere default.
    EXPECT_FALSE(settings().contains("locale"));

    scene->click(item("language-picker-trigger-area"));
    ASSERT_TRUE(item("language-picker")->property("menuOpen").toBool());
    // The second entry is Russian, which is already in force. Choosing it still counts as a choice
    // and has to be written.
    scene->click(item("language-option-1"));
    EXPECT_FALSE(item("language-picker")->property("menuOpen").toBool());
    // Saving is asynchronous. The null default covers the time when the key does not exist yet, so
    // the wait simply goes on.
    ASSERT_TRUE(test::spinUntil([&] { return settings().value("locale", Json()) == Json("ru"); }));
    EXPECT_EQ(label->property("text").toString(), "Русский");

    // The trigger pressed again while the menu is open closes it, and a third press opens it.
    scene->click(item("language-picker-trigger-area"));
    ASSERT_TRUE(item("language-picker")->property("menuOpen").toBool());
    // The press lands outside the open menu but on its trigger. If it closed the menu and was then
    // taken as a fresh press as well, the menu would open again at once.
    scene->click(item("language-picker-trigger-area"));
    scene->settle();
    EXPECT_FALSE(item("language-picker")->property("menuOpen").toBool());
    scene->click(item("language-picker-trigger-area"));
    ASSERT_TRUE(item("language-picker")->property("menuOpen").toBool());
    scene->click(item("language-option-0"));
    // The label is compared only after the choice has been stored and the scene settled, so it
    // shows the language that the whole graph now uses.
    ASSERT_TRUE(test::spinUntil([&] { return settings().value("locale", Json()) == Json("en"); }));
    scene->settle();
    EXPECT_EQ(label->property("text").toString(), "English");
}

} // namespace
} // namespace tarvel
