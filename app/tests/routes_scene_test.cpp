// The connections and logs pages over the real state graph (scripted engine, fake clock, settings
// and the event-log file in a temporary folder) in an offscreen window, with a recording
// clipboard, connect flow and page opener: what each page shows, when the connections are polled,
// and what copying and clearing do.

#include "app_test_support/profile_builder.h"
#include "catalogues.h"
#include "data/session/connection_providers.h"
#include "data/logs/core_logs_notifier.h"
#include "data/logs/event_log_sink_provider.h"
#include "data/exclusions/exclusion_providers.h"
#include "data/logs/file_event_log.h"
#include "data/settings/locale_notifier.h"
#include "data/settings/stored_settings.h"
#include "data/logs/log_notifier.h"
#include "data/subscriptions/subscription_providers.h"
#include "i18n/app_localizations.h"
#include "i18n/i18n_qml_module.h"
#include "i18n/text_catalogue.h"
#include "provider_graph_fixture.h"
#include "support/colours.h"
#include "support/scene_page.h"
#include "texts/subscription_headline.h"
#include "ui/routes/routes_context.h"
#include "ui/routing/action_context.h"
#include "ui/shell/list_insets.h"

#include <QAbstractItemModel>
#include <QFile>
#include <QQuickItem>
#include <QClipboard>
#include <QGuiApplication>
#include <QTest>
#include <gtest/gtest.h>

namespace tarvel {
namespace {

using namespace std::chrono_literals;
using test::english;
using test::near;
using test::over;

// Gives failure messages a "#rrggbb" name. Alpha is left out, and an invalid colour, which
// centrePixel() returns for a missing item, also reads "#000000".
std::string describe(const QColor& c) {
    return c.name().toStdString();
}

// Joins the provider graph and the QML scene of its two bases. start() has to run first, since it
// builds the container, the scene and the binding that the other helpers use. A test then drives
// the fake engine and clock, lets the page settle, and reads items back by their object names.
// User actions end up in clipboard, opened and connects instead of leaving the test.
class RoutesPages : public test::ProviderGraphTest, public test::ScenePage {
protected:
    // The binding was built on the scene's engine and on the container, so it goes first, while
    // both are alive. Resetting it here also ends it before opened and connects, which its actions
    // write to; by plain member order those are declared later and would be destroyed earlier.
    ~RoutesPages() override {
        binding.reset();
        scene.reset();
    }

    // Builds everything in dependency order: overrides, container, first values, scene, binding.
    // With withSink false the event log provider keeps whatever the graph gives it, and sink stays
    // null.
    void start(bool withSink = true) {
        test::registerAppQmlModules();
        std::vector<state::Override> overrides;
        // Each copy is appended, so a test can check how many copies were made as well as the text
        // of the last one.
        overrides.push_back(clipboardWriterProvider.overrideWithValue(
            ClipboardWriter([this](const QString& text) { clipboard << text; })));
        if (withSink) {
            // The log writes into the fixture's temporary folder, where the clearing test looks
            // for its files. The pointer is converted to the interface type before it goes into
            // the override; both pointers share ownership of the one log.
            sink = std::make_shared<FileEventLog>(folder.path());
            std::shared_ptr<EventLogSink> given = sink;
            overrides.push_back(eventLogSinkProvider.overrideWithValue(given));
        }
        // The overrides are moved away here, so each must be in the list by now. The awaits that
        // follow let the stored settings and exclusion lists load before a page is opened;
        // choose(), for one, calls value() on the filter level and needs it to be there.
        make(std::move(overrides));
        (void)test::await(container->future(connectionControllerProvider));
        (void)test::await(container->future(logFilterLevelProvider));
        (void)test::await(container->future(localeProvider));
        (void)test::await(container->future(bypassRulesProvider));
        (void)test::await(container->future(excludedAppsProvider));
        scene = std::make_unique<test::QmlScene>(QSize(800, 600));
        RoutesActions actions;
        // Has no suspension point, so the count has gone up by the time the call returns. The
        // context must still report its page as shown, because the click comes from a page that is
        // open.
        actions.connect = [this](std::shared_ptr<ActionContext> context) -> QCoro::Task<void> {
            ++connects;
            EXPECT_TRUE(context->stillShown());
            co_return;
        };
        // Records the address and opens nothing, so a test can compare it with the one in the
        // profile.
        actions.openProviderPage = [this](std::shared_ptr<ActionContext>, QString page) -> QCoro::Task<void> {
            opened << page;
            co_return;
        };
        binding = std::make_unique<RoutesContextBinding>(scene->engine(), *container, std::move(actions));
    }

    /// The page inside a switch that opens and closes it, beside the window's message area.
    QQuickItem* open(const QString& page) { return loadSwitched(page + QStringLiteral(" {}")); }
    void close() { dropSwitched(); }

    // Publishing is not enough, because the state reaches the provider through the event loop. The
    // helper waits for the provider to agree and then for the page to settle. A failed ASSERT here
    // leaves this helper but not the calling test.
    void status(EngineState state) {
        engine->publishStatus(EngineStatus{state, std::nullopt});
        ASSERT_TRUE(test::spinUntil([&] { return container->read(engineStateProvider) == state; }));
        settle();
    }
    // Waits until some profile is active, which shows the arrival of the first one. Once a profile
    // is active the condition holds at once, so a test that changes a profile has to wait for the
    // changed value itself.
    void addProfile(SubscriptionProfile profile) {
        auto repository = container->read(subscriptionRepositoryProvider);
        test::await(repository->add(profile));
        ASSERT_TRUE(test::spinUntil([&] { return container->read(activeProfileProvider).has_value(); }));
        settle();
    }

    [[nodiscard]] const AppTheme& currentTheme() const { return theme().current(); }
    // Reads the painted colour at the middle of the item, in scene coordinates, so it checks what
    // is really drawn and not a colour property. A missing item gives an invalid colour, which
    // makes the comparison fail without a crash.
    QColor centrePixel(const QString& objectName) {
        QQuickItem* item = scene->item(objectName);
        if (!item) {
            return QColor();
        }
        return scene->pixel(item->mapToScene(QPointF(item->width() / 2, item->height() / 2)));
    }
    // The total since the engine was made. It is never reset, so tests compare it with absolute
    // numbers or with a count taken earlier.
    int connectionPolls() const { return int(engine->callsOf("connections").size()); }

    std::unique_ptr<RoutesContextBinding> binding;
    // Null after start(false).
    std::shared_ptr<FileEventLog> sink;
    QStringList clipboard;
    QStringList opened;
    int connects = 0;
};

// Builds a connection with the fields these pages show. The first chain entry is the one that ends
// up in the row key: {"Amsterdam", "Auto"} is found as "connection-<host>-Amsterdam". The payload
// and byte counts default to empty and zero for tests that don't look at them.
ConnectionInfo connection(QString id, QString host, QStringList chains, Timestamp start, QString payload = {},
                          std::int64_t up = 0, std::int64_t down = 0) {
    ConnectionInfo info;
    info.id = std::move(id);
    info.host = std::move(host);
    info.chains = std::move(chains);
    info.start = start;
    info.rulePayload = std::move(payload);
    info.upload = up;
    info.download = down;
    return info;
}

TEST_F(RoutesPages, OpenConnectionsArePolledEveryTwoSecondsOnlyWhileThePageIsOpen) {
    start();
    engine->setConnections(ConnectionsSnapshot{
        {connection("1", "a.example", {"Node A"}, clock->now())}});
    status(EngineState::connected);
    // Real time passes here while the fake clock stands still, which gives a wrongly started poll
    // the chance to show up.
    test::spinFor(20ms);
    EXPECT_EQ(connectionPolls(), 0) << "nobody watches yet";

    open(QStringLiteral("ConnectionsScreen"));
    // The first poll comes with the opening of the page, before the clock has moved. Each later
    // one needs two seconds of fake time, so the count goes 1, then 2 after the first advance.
    ASSERT_TRUE(test::spinUntil([&] { return connectionPolls() == 1; }));
    ASSERT_TRUE(test::spinUntil([&] { return shown("connection-a.example-Node A"); }));
    clock->advance(2s);
    ASSERT_TRUE(test::spinUntil([&] { return connectionPolls() == 2; }));

    // A connection that starts later comes in on the next poll, at the top.
    engine->setConnections(ConnectionsSnapshot{
        {connection("1", "a.example", {"Node A"}, clock->now().plusMillis(-5000)),
         connection("2", "b.example", {"Node B"}, clock->now())}});
    clock->advance(2s);
    ASSERT_TRUE(test::spinUntil([&] { return shown("connection-b.example-Node B"); }));
    settle();
    EXPECT_LT(scene->item("connection-b.example-Node B")->mapToScene({0, 0}).y(),
              scene->item("connection-a.example-Node A")->mapToScene({0, 0}).y());

    close();
    // Taken after closing, so that a poll made just before it is not counted against the closed
    // page. The six seconds that follow would have room for three more polls.
    const int polls = connectionPolls();
    clock->advance(6s);
    test::spinFor(20ms);
    EXPECT_EQ(connectionPolls(), polls) << "the poll ends with the page";
    // Even an idle timer would be left on the fake clock, so zero shows that the page cancelled
    // its timer and did not merely ignore it.
    EXPECT_EQ(clock->pendingTimers(), 0u);
}

TEST_F(RoutesPages, PollsWithNewFiguresChangeRowsInPlaceUnderAScrolledView) {
    start();
    // Start times are counted from this fixed moment and not from the moving clock, so a
    // connection keeps its start from poll to poll and the order of the rows stays stable.
    const Timestamp begun = clock->now();
    // Forty destinations, and on each poll new byte counts and one more destination at the top.
    const auto snapshot = [&](int round) {
        ConnectionsSnapshot taken;
        // Destination new-i starts i + 1 seconds after begun, so the newest one sorts to the top.
        // Round r is polled 2r seconds after begun, so no start lies in the future: new-2 starts
        // at 3 s and first appears at 6 s.
        for (int i = 0; i < round; ++i) {
            taken.connections << connection(QStringLiteral("new-%1").arg(i), QStringLiteral("new-%1.example").arg(i),
                                            {"Node A"}, begun.plusMillis(1000 * (i + 1)));
        }
        // Host i starts i seconds before begun, which puts host-0 first among the forty. Its bytes
        // grow with the round: host-19 has downloaded 5000 * 1 * 20 = 100000 at round 0 and 5000 *
        // 4 * 20 = 400000 at round 3.
        for (int i = 0; i < 40; ++i) {
            taken.connections << connection(QString::number(i), QStringLiteral("host-%1.example").arg(i), {"Node A"},
                                            begun.plusMillis(-1000 * i), {}, 1000 * (round + 1) * (i + 1),
                                            5000 * (round + 1) * (i + 1));
        }
        return taken;
    };
    engine->setConnections(snapshot(0));
    status(EngineState::connected);
    open(QStringLiteral("ConnectionsScreen"));
    ASSERT_TRUE(test::spinUntil([&] { return shown("connection-host-0.example-Node A"); }));
    settle();
    QQuickItem* list = scene->item("connectionsList");
    ASSERT_NE(list, nullptr);
    // With rows above the view, an insertion at the top would push the visible ones down unless
    // the list holds its position.
    scrollHalfway(list);
    QQuickItem* top = rowAt(list, 1);
    QQuickItem* pointed = rowAt(list, list->height() / 2);
    ASSERT_NE(top, nullptr);
    ASSERT_NE(pointed, nullptr);
    // The names are kept beside the pointers because a list may reuse one item for another entry.
    // The same pointer with the same name means that the same destination is still in that place.
    const QString topKey = top->objectName();
    const QString pointedKey = pointed->objectName();
    scene->hover(pointed);
    const QString download = textOf(pointedKey + "-download");

    for (int round = 1; round <= 3; ++round) {
        engine->setConnections(snapshot(round));
        clock->advance(2s);
        // Opening the page made poll 1, so round r is poll r + 1. Waiting for each one keeps the
        // rounds from collapsing into a single change.
        ASSERT_TRUE(test::spinUntil([&] { return connectionPolls() == round + 1; }));
        settle();
    }
    EXPECT_EQ(rowAt(list, 1), top) << "the first visible row stays";
    EXPECT_EQ(top->objectName(), topKey);
    EXPECT_EQ(rowAt(list, list->height() / 2), pointed) << "and so does the row under the pointer";
    EXPECT_EQ(pointed->objectName(), pointedKey);
    EXPECT_NE(textOf(pointedKey + "-download"), download) << "its figures changed in place";
    // Three new destinations and the forty original ones. This shows that the rows above the view
    // did arrive, so the unchanged position is not due to a missing update.
    EXPECT_EQ(list->property("count").toInt(), 43);
}

TEST_F(RoutesPages, RowsCarryTheirRouteWordAuthorCountColourAndBytes) {
    start();
    // Stored with a capital letter, while the matching connections carry "bypass.example": the
    // author must be found without regard to case.
    test::await(container->notifier(bypassRulesProvider)
                    ->addAll({BypassRule{BypassKind::domainSuffix, QStringLiteral("Bypass.example"), true, std::nullopt}}));
    const Timestamp t = clock->now();
    // Connections are grouped by host and node, and a group is placed by its latest start. The
    // three for many.example start 9, 2 and 8 seconds ago, so that row comes second, with ×3. The
    // two for mixed.example matched different rules, so the row names no author. The chain word
    // for a direct route is given in both upper and lower case.
    engine->setConnections(ConnectionsSnapshot{{
        connection("1", "tunnel.example", {"Amsterdam", "Auto"}, t.plusMillis(-1000), {}, 1024, 2048),
        connection("2", "many.example", {"Paris"}, t.plusMillis(-9000)),
        connection("3", "many.example", {"Paris"}, t.plusMillis(-2000)),
        connection("4", "many.example", {"Paris"}, t.plusMillis(-8000)),
        connection("5", "bypass.example", {"DIRECT"}, t.plusMillis(-3000), "bypass.example"),
        connection("6", "sub.example", {"direct"}, t.plusMillis(-4000), "geosite:cn"),
        connection("7", "mixed.example", {"DIRECT"}, t.plusMillis(-5000), "geosite:cn"),
        connection("8", "mixed.example", {"DIRECT"}, t.plusMillis(-5500), "bypass.example"),
        connection("9", "nochain.example", {}, t.plusMillis(-6000)),
        connection("10", "ads.example", {"REJECT"}, t.plusMillis(-7000)),
    }});
    status(EngineState::connected);
    open(QStringLiteral("ConnectionsScreen"));
    // The destination with the oldest latest start comes last in the list, so once it is shown the
    // rows above it can be expected too.
    ASSERT_TRUE(test::spinUntil([&] { return shown("connection-ads.example-"); }));
    settle();
    EXPECT_EQ(textOf("fitted-title"), "Active connections");
    EXPECT_FALSE(shown("connectionsEmpty"));

    const QColor connected = currentTheme().conn.connected.toQColor();
    const QColor idle = currentTheme().conn.idle.toQColor();
    const QColor error = currentTheme().scheme.error.toQColor();
    // The divider colour is blended over the canvas first, because the pixel read from the screen
    // is the result of that blending.
    const QColor divider = over(currentTheme().divider.toQColor(), currentTheme().canvas.toQColor());
    const struct {
        const char* key;
        const char* subtitle;
        QColor dot;
    } rows[] = {
        {"connection-tunnel.example-Amsterdam", "Amsterdam", connected},
        {"connection-many.example-Paris", "Paris · ×3", connected},
        {"connection-bypass.example-", "Direct · your exception", idle},
        {"connection-sub.example-", "Direct · subscription rule", idle},
        {"connection-mixed.example-", "Direct · ×2", idle},
        {"connection-nochain.example-", "", divider},
        {"connection-ads.example-", "Blocked", error},
    };
    // Below any position inside the window, so the first row passes and each later one must lie
    // under the row before it.
    double lastY = -1;
    for (const auto& row : rows) {
        const QString key = QString::fromUtf8(row.key);
        QQuickItem* item = scene->item(key);
        ASSERT_NE(item, nullptr) << row.key;
        const double y = item->mapToScene({0, 0}).y();
        EXPECT_GT(y, lastY) << row.key << ": latest start first";
        lastY = y;
        EXPECT_EQ(textOf(key + "-subtitle"), QString::fromUtf8(row.subtitle)) << row.key;
        // An empty subtitle must be hidden as well as blank, as for the connection without a
        // chain.
        EXPECT_EQ(shown(key + "-subtitle"), row.subtitle[0] != '\0') << row.key;
        const QColor pixel = centrePixel(key + "-dot");
        EXPECT_TRUE(near(pixel, row.dot)) << row.key << ": " << describe(pixel) << " not " << describe(row.dot);
    }
    EXPECT_EQ(textOf("connection-tunnel.example-Amsterdam-title"), "tunnel.example");
    EXPECT_EQ(textOf("connection-tunnel.example-Amsterdam-download"), "↓ 2 KB");
    EXPECT_EQ(textOf("connection-tunnel.example-Amsterdam-upload"), "↑ 1 KB");
    // The units follow the language.
    test::await(container->notifier(localeProvider)->set(AppLocale(QStringLiteral("ru"))));
    settle();
    EXPECT_EQ(textOf("connection-tunnel.example-Amsterdam-download"), QString::fromUtf8("↓ 2 КБ"));
    // A node name comes from the subscription and is not translated, while the route words and
    // units around it are.
    EXPECT_EQ(textOf("connection-tunnel.example-Amsterdam-subtitle"), "Amsterdam");
    EXPECT_EQ(textOf("connection-bypass.example--subtitle"), "Напрямую · ваше исключение");
}

TEST_F(RoutesPages, TheEmptyPageSaysWhyAndOffersTheActionThatHelps) {
    start();
    open(QStringLiteral("ConnectionsScreen"));

    // Not connected, no subscription: "Connect", which runs the connect flow.
    EXPECT_EQ(textOf("connectionsEmpty"), "Connect to see where traffic goes");
    EXPECT_EQ(textOf("connectionsEmptyIcon"), QString(QChar(0xF00D)));
    ASSERT_TRUE(shown("connectionsConnect"));
    EXPECT_EQ(textOf("connectionsConnect"), "Connect");
    scene->click("connectionsConnect");
    ASSERT_TRUE(test::spinUntil([&] { return connects == 1; }));

    // A subscription the provider refused as expired: its headline, and its account page.
    SubscriptionProfile profile = test::ProfileBuilder(QStringLiteral("1"))
                                      .name(QStringLiteral("Home"))
                                      .url(QStringLiteral("https://provider.example/sub"))
                                      .yaml(QStringLiteral("proxies: []\n"))
                                      .refreshError(QStringLiteral("sub_expired"))
                                      .providerPage(QStringLiteral("https://provider.example/account"));
    addProfile(profile);
    // The expected text comes from the same function and clock the app has, so this checks that
    // the page shows the headline and leaves its wording to other tests. The value is kept,
    // because the headline must stay the same once the page address is gone.
    const auto headline = subscriptionHeadline(english(), profile, clock->now());
    ASSERT_TRUE(headline.has_value());
    EXPECT_EQ(textOf("connectionsEmpty"), headline->text);
    EXPECT_EQ(textOf("connectionsConnect"), "Open my account");
    scene->click("connectionsConnect");
    ASSERT_TRUE(test::spinUntil([&] { return opened.size() == 1; }));
    EXPECT_EQ(opened.front(), "https://provider.example/account");
    // The same button now opens the account page, and the connect flow must not have run a second
    // time.
    EXPECT_EQ(connects, 1);

    // Without a page: the explanation alone.
    auto repository = container->read(subscriptionRepositoryProvider);
    // The profile is added again without its address and replaces the stored one. addProfile()
    // would not do here: a profile is already active, so its wait would end before the change
    // arrived.
    profile.providerPageUrl.reset();
    test::await(repository->add(profile));
    ASSERT_TRUE(test::spinUntil([&] { return !container->read(activeProfileProvider)->providerPageUrl; }));
    settle();
    EXPECT_EQ(textOf("connectionsEmpty"), headline->text);
    EXPECT_FALSE(shown("connectionsConnect"));

    // Connected with nothing open: no action at all.
    engine->setConnections(ConnectionsSnapshot{});
    status(EngineState::connected);
    EXPECT_EQ(textOf("connectionsEmpty"), "Nothing is being sent right now");
    EXPECT_EQ(textOf("connectionsEmptyIcon"), QString(QChar(0xEEDF)));
    EXPECT_FALSE(shown("connectionsConnect"));
    EXPECT_FALSE(shown("connectionsList"));
}

// Adds a way into each of the two logs. Core lines go through the engine and wait in a batch until
// flushCore() moves the clock; application entries go straight into the log store, through
// history() when their times matter and through app() when they don't.
class LogsPage : public RoutesPages {
protected:
    // The short spin delivers the event but leaves the fake clock alone, so the line is taken in
    // at the present fake time and stays unpublished until flushCore().
    void coreLine(CoreLogLevel level, QString text) {
        engine->publishLog(CoreLogEvent{level, std::move(text)});
        test::spinFor(5ms);
    }
    /// The gathered core lines published (their batch waits 200 ms).
    void flushCore() {
        clock->advance(200ms);
        settle();
    }
    /// Application entries at the graph's own times (the log stamps what it adds with the
    /// system clock): put in as the file's history.
    void history(std::vector<LogEntry> entries) {
        container->notifier(logStoreProvider)->hydrate(std::move(entries));
        settle();
    }
    // Leaves the event code and parameters empty, so the row shows the message as given. A test
    // that needs a worded event fills them in afterwards.
    static LogEntry at(Timestamp time, LogLevel level, QString message, std::optional<QString> category = std::nullopt) {
        return LogEntry{time, level, std::move(message), std::move(category), std::nullopt, {}};
    }
    void app(LogLevel level, QString message, std::optional<QString> category = std::nullopt,
             std::optional<QString> code = std::nullopt, LogEventParams params = {}) {
        container->notifier(logStoreProvider)->add(level, std::move(message), std::move(category), std::move(code),
                                                   std::move(params));
        settle();
    }
    // Reads the rows from index 0 until one has no text object, so it suits short lists whose rows
    // all exist at once. A hidden list gives an empty result even if row objects remain. A
    // category carries its own two trailing spaces, hence "vpn  session lost".
    [[nodiscard]] QStringList rowTexts() {
        settle();
        QStringList texts;
        for (int i = 0;; ++i) {
            QObject* text = scene->object(QStringLiteral("logRow-%1-text").arg(i));
            if (!text || !shown("logsList")) {
                return texts;
            }
            const QString category = textOf(QStringLiteral("logRow-%1-category").arg(i));
            texts << (shown(QStringLiteral("logRow-%1-category").arg(i)) ? category : QString()) +
                         text->property("text").toString();
        }
    }
    // The argument serves both as the end of the chip's object name and as the level's stored
    // name. The wait is needed because the click changes the provider asynchronously, and the rows
    // follow the provider.
    void choose(const char* level) {
        scene->click(QStringLiteral("logsFilter-") + QLatin1String(level));
        ASSERT_TRUE(test::spinUntil(
            [&] { return container->read(logFilterLevelProvider).value() == parseLogLevel(QString::fromLatin1(level)); }));
        settle();
    }
    // An empty string means that no toast is shown, so one comparison covers both its presence and
    // its text.
    [[nodiscard]] QString toast() {
        settle();
        return shown("app-toast") ? textOf("app-toast") : QString();
    }
};

TEST_F(LogsPage, BothLogsMergeNewestFirstAndTheLevelFiltersListAndCopy) {
    start();
    status(EngineState::connected);
    open(QStringLiteral("LogsScreen"));
    EXPECT_EQ(textOf("fitted-title"), "Logs");
    const char* chips[][2] = {{"off", "None"}, {"error", "Errors"}, {"warning", "Warnings"}, {"info", "Info"}, {"debug", "All"}};
    double lastX = -1;
    for (const auto& chip : chips) {
        const QString name = QStringLiteral("logsFilter-") + QLatin1String(chip[0]);
        EXPECT_EQ(textOf(name), chip[1]);
        ASSERT_NE(scene->item(name), nullptr);
        const double x = scene->item(name)->mapToScene({0, 0}).x();
        EXPECT_GT(x, lastX) << chip[0];
        lastX = x;
    }
    EXPECT_TRUE(scene->item("logsFilter-info")->property("checked").toBool()) << "info while nothing is stored";

    // Taken before the clock moves. The first flush adds 200 ms and the next step 1000 ms, so "tun
    // down" arrives at t0 + 1200, the time given to "session lost" below.
    const Timestamp t0 = clock->now();
    coreLine(CoreLogLevel::warning, QStringLiteral("dial 10.0.0.1 failed"));
    flushCore();
    clock->advance(1000ms);
    coreLine(CoreLogLevel::error, QStringLiteral("tun down"));
    flushCore();
    // The last application entry has the same time as the last core line.
    history({at(t0, LogLevel::info, QStringLiteral("connected"), QStringLiteral("vpn")),
             at(t0.plusMillis(500), LogLevel::warning, QStringLiteral("exit is silent")),
             at(t0.plusMillis(1200), LogLevel::error, QStringLiteral("session lost"), QStringLiteral("vpn"))});

    // Two pairs share a time, at t0 + 1200 and at t0, and in both the application entry stands
    // above the core line. The entry at t0 + 500 has no category, so its text stands alone.
    EXPECT_EQ(rowTexts(), (QStringList{"vpn  session lost", "core  tun down", "exit is silent", "vpn  connected",
                                       "core  dial 10.0.0.1 failed"}));

    choose("error");
    EXPECT_TRUE(test::spinUntil([&] { return settings().value("logFilterLevel", "") == "error"; }))
        << "the chosen level is stored";
    EXPECT_EQ(rowTexts(), (QStringList{"vpn  session lost", "core  tun down"}));
    ASSERT_TRUE(enabled("logsCopy"));
    // A core line passes the level, so this click opens the menu and the next one makes the
    // choice.
    scene->click("logsCopy");
    settle();
    scene->click("logsCopyEverything");
    ASSERT_EQ(clipboard.size(), 1);
    // The expected copy is put together from the stamps on screen, which keeps it independent of
    // the machine's time zone.
    const QString stamp = textOf("logRow-0-stamp");
    EXPECT_EQ(stamp.size(), 8) << "today: the clock time alone";
    EXPECT_EQ(clipboard.back(), stamp + "  vpn  session lost\n" + textOf("logRow-1-stamp") + "  core  tun down\n");
    EXPECT_EQ(toast(), "Copied to clipboard");

    // "None" hides everything, also from the copy; "Clear" stays usable.
    choose("off");
    EXPECT_FALSE(shown("logsList"));
    EXPECT_EQ(textOf("logsEmpty"), "Nothing is shown — choose a level");
    EXPECT_FALSE(enabled("logsCopy"));
    EXPECT_TRUE(enabled("logsClear"));
}

TEST_F(LogsPage, TheCopyControlIsAMenuOnlyWhileACoreLinePassesTheFilter) {
    start();
    status(EngineState::connected);
    open(QStringLiteral("LogsScreen"));
    EXPECT_FALSE(enabled("logsCopy")) << "nothing shown";
    history({at(clock->now(), LogLevel::warning, QStringLiteral("app warning"), QStringLiteral("vpn"))});
    coreLine(CoreLogLevel::info, QStringLiteral("core info"));
    flushCore();
    choose("warning");

    // Core lines, none at this level: a plain button that copies at once.
    scene->click("logsCopy");
    ASSERT_EQ(clipboard.size(), 1);
    EXPECT_EQ(clipboard.back(), textOf("logRow-0-stamp") + "  vpn  app warning\n");
    // The menu object exists even while closed, so its visibility is what tells whether the click
    // above opened it.
    QObject* menu = scene->object("logsCopyMenu");
    ASSERT_NE(menu, nullptr);
    EXPECT_FALSE(menu->property("visible").toBool());

    // An error passes the "warning" level where the earlier info line did not, and that alone
    // turns the same button into a menu.
    coreLine(CoreLogLevel::error, QStringLiteral("core error 10.0.0.2"));
    flushCore();
    scene->click("logsCopy");
    settle();
    EXPECT_TRUE(menu->property("visible").toBool());
    EXPECT_EQ(clipboard.size(), 1) << "the menu chooses first";
    EXPECT_EQ(textOf("logsCopyEverything"), "Everything shown, with addresses");
    EXPECT_EQ(textOf("logsCopyAppOnly"), "App events only");
    scene->click("logsCopyAppOnly");
    ASSERT_TRUE(test::spinUntil([&] { return clipboard.size() == 2; }));
    // Both the category and the message of the core line contain this word, so either one leaking
    // into the copy would be caught.
    EXPECT_FALSE(clipboard.back().contains(QStringLiteral("core"))) << clipboard.back().toStdString();
    EXPECT_TRUE(clipboard.back().endsWith(QStringLiteral("  vpn  app warning\n")));
    EXPECT_EQ(toast(), "Copied to clipboard");
}

TEST_F(LogsPage, LinesArrivingWhileScrolledKeepTheViewTheSelectionAndTheRowUnderThePointer) {
    start();
    status(EngineState::connected);
    open(QStringLiteral("LogsScreen"));
    choose("debug");
    // Close to the core log's 2000 lines, so the oldest go at the bottom while new ones come in.
    for (int i = 0; i < 1990; ++i) {
        // Published directly, because coreLine() would spin 5 ms for each line, about ten seconds
        // in all. One spin and one flush after the loop bring the whole lot in.
        engine->publishLog(CoreLogEvent{CoreLogLevel::debug, QStringLiteral("dns lookup %1").arg(i)});
    }
    test::spinFor(5ms);
    flushCore();
    QQuickItem* list = scene->item("logsList");
    ASSERT_NE(list, nullptr);
    scrollHalfway(list);
    QQuickItem* top = rowAt(list, 1);
    QQuickItem* pointed = rowAt(list, list->height() / 2);
    ASSERT_NE(top, nullptr);
    ASSERT_NE(pointed, nullptr);
    // Finds the text by the end of its name, since the middle part is the row's index and that
    // shifts as lines arrive. The cast in the last return gives both returns the same type, which
    // the lambda's deduced result needs.
    const auto textIn = [](QQuickItem* row) {
        for (QQuickItem* child : row->childItems()) {
            if (child->objectName().endsWith(QStringLiteral("-text"))) {
                return child;
            }
        }
        return static_cast<QQuickItem*>(nullptr);
    };
    const QString topText = textIn(top)->property("text").toString();
    QQuickItem* selectedEdit = textIn(pointed);
    scene->hover(pointed);
    // The end is exclusive: in "dns lookup 995" characters 4 to 9 are "lookup", whatever number
    // the row has.
    QMetaObject::invokeMethod(selectedEdit, "select", Q_ARG(int, 4), Q_ARG(int, 10));
    const QString selected = selectedEdit->property("selectedText").toString();
    ASSERT_EQ(selected, QStringLiteral("lookup"));

    // Three seconds of a debug-level core log, with an application event now and then.
    for (int tick = 0; tick < 15; ++tick) {
        for (int i = 0; i < 6; ++i) {
            engine->publishLog(CoreLogEvent{CoreLogLevel::debug, QStringLiteral("tick %1 line %2").arg(tick).arg(i)});
        }
        if (tick % 5 == 0) {
            app(LogLevel::info, QStringLiteral("app event %1").arg(tick));
        }
        test::spinFor(2ms);
        flushCore();
    }
    // A full log confirms that lines really were dropped at the bottom; otherwise the checks below
    // would cover insertion at the top and nothing more.
    ASSERT_EQ(container->read(coreLogsProvider).size(), CoreLogsNotifier::kCapacity);
    EXPECT_EQ(rowAt(list, 1), top) << "the first visible row stays";
    EXPECT_EQ(textIn(top)->property("text").toString(), topText);
    EXPECT_EQ(rowAt(list, list->height() / 2), pointed) << "and so does the row under the pointer";
    EXPECT_EQ(selectedEdit->property("selectedText").toString(), selected) << "with its selection";
    auto* model = list->property("model").value<QAbstractItemModel*>();
    ASSERT_NE(model, nullptr);
    // Newest first. The fake clock stands still, and at one instant the application's events
    // come before the core's lines.
    QStringList shown;
    // Bounded by the row count, so a model that is too short fails the comparison below and is not
    // asked for rows it doesn't have.
    for (int row = 0; row < qMin(model->rowCount(), 4); ++row) {
        shown << model->data(model->index(row, 0)).toString();
    }
    EXPECT_EQ(shown, (QStringList{"app event 10", "app event 5", "app event 0", "tick 14 line 5"}));
}

TEST_F(LogsPage, CopyAndClearCarryTheirIconsAndSelectedTextCopiesFromItsContextMenu) {
    start();
    open(QStringLiteral("LogsScreen"));
    app(LogLevel::info, QStringLiteral("tunnel started on utun4"), QStringLiteral("vpn"));
    EXPECT_TRUE(shown("logsCopyGlyph")) << "the copy icon";
    // The clear button's bin, a glyph of 18 before its label.
    QQuickItem* clear = item(QStringLiteral("logsClear"));
    ASSERT_NE(clear, nullptr);
    EXPECT_EQ(clear->property("glyph").toString(), QString(QChar(0xE207)));
    EXPECT_EQ(clear->property("glyphSize").toReal(), 18);

    QQuickItem* text = item(QStringLiteral("logRow-0-text"));
    ASSERT_NE(text, nullptr);
    // Characters 7 to 13 of the message are "started"; the end position is exclusive.
    QMetaObject::invokeMethod(text, "select", Q_ARG(int, 7), Q_ARG(int, 14));
    ASSERT_EQ(text->property("selectedText").toString(), QStringLiteral("started"));
    // Selected text goes to the system clipboard and not through the recording writer, so anything
    // left there by an earlier copy has to be removed first.
    QGuiApplication::clipboard()->clear();
    // Four pixels in from the left lies before the selected word, so the right press lands outside
    // the selection and would clear it if it moved the cursor.
    const QPointF at = text->mapToScene(QPointF(4, text->height() / 2));
    QTest::mouseClick(&scene->window(), Qt::RightButton, Qt::NoModifier, at.toPoint());
    settle();
    QObject* menu = scene->object(QStringLiteral("logsTextMenu"));
    ASSERT_NE(menu, nullptr);
    // Either property will do, because a popup can be visible before its opening has finished.
    ASSERT_TRUE(menu->property("opened").toBool() || menu->property("visible").toBool());
    ASSERT_TRUE(enabled(QStringLiteral("logsTextCopy")));
    EXPECT_EQ(text->property("selectedText").toString(), QStringLiteral("started")) << "the press kept the selection";
    click(QStringLiteral("logsTextCopy"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("started"));
}

TEST_F(LogsPage, ClearEmptiesBothLogsAndErasesTheFiles) {
    start();
    status(EngineState::connected);
    // Stands in for an older, rotated log, so that clearing has two files to remove and not just
    // the current one.
    QFile rotated(folder.path() + QStringLiteral("/events.1.log"));
    ASSERT_TRUE(rotated.open(QIODevice::WriteOnly));
    rotated.write("{}\n");
    rotated.close();
    open(QStringLiteral("LogsScreen"));
    EXPECT_TRUE(shown("logsStoredNote"));
    EXPECT_EQ(textOf("logsStoredNote"), "App events are kept on this device — \"Clear\" erases them");
    EXPECT_EQ(textOf("logsEmpty"), "No log entries yet");
    EXPECT_FALSE(enabled("logsClear"));

    app(LogLevel::info, QStringLiteral("written"));
    coreLine(CoreLogLevel::info, QStringLiteral("core line"));
    flushCore();
    // The file is written after the entry is added. Without this wait, its absence at the end
    // could mean that it had never been written.
    ASSERT_TRUE(test::spinUntil([&] { return QFile::exists(folder.path() + QStringLiteral("/events.log")); }));
    // Hidden by the level, the logs are still there to clear.
    choose("error");
    EXPECT_EQ(textOf("logsEmpty"), "Nothing at this level");
    ASSERT_TRUE(enabled("logsClear"));
    scene->click("logsClear");
    settle();
    EXPECT_TRUE(container->read(logStoreProvider).empty());
    EXPECT_TRUE(container->read(coreLogsProvider).empty());
    // The logs in memory are empty by now, but the files may go a little later, so both are polled
    // for.
    ASSERT_TRUE(test::spinUntil([&] {
        return !QFile::exists(folder.path() + QStringLiteral("/events.log")) && !rotated.exists();
    }));
    EXPECT_FALSE(enabled("logsClear"));
    EXPECT_EQ(textOf("logsEmpty"), "No log entries yet");
}

TEST_F(LogsPage, WithoutAFileThereIsNoNote) {
    // Without the sink override nothing is kept on the device, so the note about stored events
    // would be untrue.
    start(false);
    open(QStringLiteral("LogsScreen"));
    EXPECT_FALSE(shown("logsStoredNote"));
    EXPECT_TRUE(shown("logsEmpty"));
}

TEST_F(LogsPage, TheListFollowsALaterChangeOfTheSystemBars) {
    start(false);
    open(QStringLiteral("LogsScreen"));
    QQuickItem* list = scene->item(QStringLiteral("logsList"));
    ASSERT_NE(list, nullptr);
    EXPECT_DOUBLE_EQ(list->property("bottomMargin").toDouble(), 8);
    // Fetches the instance that the page's own engine uses, so the change reaches the list that is
    // already open. Looking the type up by name relies on the modules registered in start().
    auto* insets = scene->engine().singletonInstance<ListInsets*>(qmlTypeId("Tarvel.App", 1, 0, "ListInsets"));
    ASSERT_NE(insets, nullptr);
    insets->setMedia({.safeBottom = 34, .viewBottom = 300});
    settle();
    EXPECT_DOUBLE_EQ(list->property("topMargin").toDouble(), 8);
    // The safe area of 34 is added to the list's own margin of 8. The view's bottom of 300 does
    // not enter the sum, and the top margin stays as it was.
    EXPECT_DOUBLE_EQ(list->property("bottomMargin").toDouble(), 42);
    insets->setMedia({});
    settle();
    EXPECT_DOUBLE_EQ(list->property("bottomMargin").toDouble(), 8);
}

TEST_F(LogsPage, EventsReadInTheLanguageActiveWhenShown) {
    start();
    LogEntry lost = at(clock->now(), LogLevel::warning, QStringLiteral("stored words"), QStringLiteral("vpn"));
    lost.eventCode = QStringLiteral("sessionLost");
    // This parameter selects the "held" wording of the event. The stored message is different on
    // purpose, so a row that shows it would fail.
    lost.eventParams = {{QStringLiteral("held"), QStringLiteral("true")}};
    // One millisecond later, which fixes its place above the other entry. Its code has no wording,
    // so the stored message is shown in either language.
    LogEntry unknown = at(clock->now().plusMillis(1), LogLevel::info, QStringLiteral("kept as written"));
    unknown.eventCode = QStringLiteral("noSuchEvent");
    history({lost, unknown});
    open(QStringLiteral("LogsScreen"));
    EXPECT_EQ(rowTexts(), (QStringList{"kept as written", "vpn  " + english().eventSessionLostHeld()}));

    // The language is set both in the provider and in the scene engine's catalogue, since the rows
    // and the fixed labels are both expected to change. The entries are not written again: the new
    // wording comes from their stored code and parameters.
    test::await(container->notifier(localeProvider)->set(AppLocale(QStringLiteral("ru"))));
    TextCatalogue::of(scene->engine())->setLocale(AppLocale(QStringLiteral("ru")));
    settle();
    // The text field gives no-break spaces back as plain ones, which look the same.
    EXPECT_EQ(rowTexts(), (QStringList{"kept as written",
                                       "vpn  " + test::russian().eventSessionLostHeld().replace(QChar(0xA0), QChar(' '))}));
    EXPECT_EQ(textOf("logsFilter-off"), "Ничего");
    EXPECT_EQ(textOf("logsStoredNote"),
              QString::fromUtf8("События приложения хранятся на\u00A0этом устройстве — «Очистить» стирает их"));
}

} // namespace
} // namespace tarvel
