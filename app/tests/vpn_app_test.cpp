/*
 * Drives the root view model over a provider graph with a fake engine and checks what reaches the
 * log, the starters, the scales and Qt's translations. Tests prepare files and overrides first,
 * then call make() for the graph and build() for the root, since the root takes the container by
 * reference. Engine states go in through publish() and come out as log lines some event loop turns
 * later, so expected results are awaited by spinning. Where nothing should happen, a short fixed
 * spin gives an unwanted line time to appear.
 */
#include "data/application/base_providers.h"
#include "data/session/connection_providers.h"
#include "data/core_update/core_update_providers.h"
#include "data/session/engine_providers.h"
#include "data/logs/event_log_sink_provider.h"
#include "data/logs/file_event_log.h"
#include "data/settings/locale_notifier.h"
#include "data/logs/log_notifier.h"
#include "data/subscriptions/subscription_providers.h"
#include "data/settings/ui_scale_manual_notifier.h"
#include "data/appearance/ui_scale_providers.h"
#include "i18n/toolkit_catalogues.h"
#include "lifecycle/first_frame.h"
#include "lifecycle/session_lifecycle.h"
#include "provider_graph_fixture.h"
#include "ui/root/vpn_app.h"
#include "vpn_engine/engine_status.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace tarvel {
namespace {

using test::await;
using test::spinUntil;

// What the application log holds, in short: "category|level|message|event".
QStringList logLines(state::ProviderContainer& container) {
    QStringList lines;
    for (const LogEntry& e : container.read(logStoreProvider)) {
        // A missing category or event becomes an empty string, so the three bars are there for
        // every entry: "vpn|debug|Connecting|" has no event.
        lines << e.category.value_or(QString()) + QLatin1Char('|') + logLevelName(e.level) + QLatin1Char('|') +
                     e.message + QLatin1Char('|') + e.eventCode.value_or(QString());
    }
    return lines;
}

class VpnAppTest : public test::ProviderGraphTest {
protected:
    VpnAppTest() {
        // The starters' once-per-process mark and the other two states outlive a single test, so
        // they are cleared before each one.
        resetVpnAppStartersForTests();
        resetFirstFrameForTests();
        resetSessionLifecycleForTests();
    }
    ~VpnAppTest() override {
        // The root is destroyed before the process-wide states are reset, and while the base
        // fixture's container still exists.
        app.reset();
        resetVpnAppStartersForTests();
        resetSessionLifecycleForTests();
    }

    /// The root view model over the graph, with no starters unless given.
    VpnApp& build(VpnAppOptions options = noStarters()) {
        // The new root is constructed before the assignment destroys the old one, so a test that
        // builds twice resets app first to avoid having two at once.
        app = std::make_unique<VpnApp>(*container, std::move(options));
        return *app;
    }
    static VpnAppOptions noStarters() {
        VpnAppOptions options;
        // A default VpnAppOptions carries the real starters, so the list has to be emptied
        // explicitly.
        options.starters = {};
        return options;
    }

    /// Waits until the listener has seen the controller's first state.
    void awaitFirstState() {
        // A failed ASSERT in this helper leaves only the helper; the calling test goes on.
        ASSERT_TRUE(spinUntil([&] { return container->read(connectionStateProvider).hasValue(); }));
        test::spinFor(std::chrono::milliseconds(20));
    }

    void publish(EngineState state, std::optional<QString> code = std::nullopt) {
        engine->publishStatus(EngineStatus{state, std::move(code)});
    }

    std::unique_ptr<VpnApp> app;
};

TEST_F(VpnAppTest, TheStateFoundAtLaunchIsLoggedOnceAndNotifiedNever) {
    make();
    build();
    awaitFirstState();
    EXPECT_EQ(logLines(*container), QStringList{"vpn|debug|Launched with no session|"});

    // The first user connect: "Connecting", then a "Connected" notice but no "Connected" line.
    publish(EngineState::connecting);
    publish(EngineState::connected);
    // The wait is for a count, so the full comparison below also catches an extra "Connected" line
    // that came before the notice.
    ASSERT_TRUE(spinUntil([&] { return logLines(*container).size() >= 3; }));
    EXPECT_EQ(logLines(*container), (QStringList{"vpn|debug|Launched with no session|", "vpn|debug|Connecting|",
                                                 "notify|info|Connected|sessionConnected"}));

    // A change that keeps the engine state (new traffic figures) says nothing.
    engine->publishTraffic(Traffic{100, 200, std::nullopt, std::nullopt});
    test::spinFor(std::chrono::milliseconds(20));
    EXPECT_EQ(logLines(*container).size(), 3);

    publish(EngineState::disconnected);
    ASSERT_TRUE(spinUntil([&] { return logLines(*container).size() >= 4; }));
    EXPECT_EQ(logLines(*container).back(), "notify|info|Disconnected|sessionDisconnected");
}

TEST_F(VpnAppTest, ASessionFoundConnectedIsLoggedButNotNotified) {
    // The session an earlier run left running is connected before the root first listens.
    make();
    // Awaiting the controller creates it ahead of the root, so the engine's state can reach it
    // before anything listens for log lines.
    auto controller = await(container->future(connectionControllerProvider));
    publish(EngineState::connected);
    // Without this wait the root could first see the disconnected state and then report the
    // connection as a fresh one.
    ASSERT_TRUE(spinUntil([&] { return controller->current().state == EngineState::connected; }));
    build();
    awaitFirstState();
    ASSERT_TRUE(spinUntil([&] { return !logLines(*container).isEmpty(); }));
    test::spinFor(std::chrono::milliseconds(20));
    EXPECT_EQ(logLines(*container), QStringList{"vpn|info|Connected|"});
}

TEST_F(VpnAppTest, EveryErrorIsLoggedWithItsCodeAndForgetsTheConnectedSubscription) {
    make();
    build();
    awaitFirstState();
    // The id is set beforehand so that finding it empty at the end proves that the error cleared
    // it.
    container->notifier(connectedProfileIdProvider)->set(QStringLiteral("sub-1"));

    publish(EngineState::connecting);
    publish(EngineState::error, QStringLiteral("tun_privilege_denied"));
    publish(EngineState::connecting);
    publish(EngineState::error);
    // Five lines are the launch line plus two for each failed attempt; mid(1) then skips the
    // launch line.
    ASSERT_TRUE(spinUntil([&] { return logLines(*container).size() >= 5; }));
    EXPECT_EQ(logLines(*container).mid(1),
              (QStringList{"vpn|debug|Connecting|", "vpn|error|Connect failed: tun_privilege_denied|",
                           "vpn|debug|Connecting|", "vpn|error|Connect failed: unknown|"}));
    EXPECT_EQ(container->read(connectedProfileIdProvider), std::nullopt);
}

TEST_F(VpnAppTest, OnlyAnErrorRightAfterConnectedStartsTheSessionRecovery) {
    make();
    build();
    awaitFirstState();
    // Counts the lines whose event part begins with sessionLost, by a plain substring match that
    // includes the bar.
    auto lost = [&] {
        return logLines(*container).filter(QStringLiteral("|sessionLost")).size();
    };

    // A failed connect is no lost session.
    publish(EngineState::connecting);
    publish(EngineState::error, QStringLiteral("core_start_failed"));
    ASSERT_TRUE(spinUntil([&] { return logLines(*container).contains("vpn|error|Connect failed: core_start_failed|"); }));
    // The recovery would run after the error line is logged, so it is given time to start before
    // its absence is checked.
    test::spinFor(std::chrono::milliseconds(100));
    EXPECT_EQ(lost(), 0);
    EXPECT_TRUE(engine->callsOf(QStringLiteral("disconnect")).empty());

    // Lost after being connected: the recovery runs; with no subscription to reconnect it tells
    // the user the session was lost.
    publish(EngineState::connecting);
    // This state is the only difference in sequence from the failed connect above: the error now
    // follows connected instead of connecting.
    publish(EngineState::connected);
    publish(EngineState::error, QStringLiteral("tunnel_dropped"));
    ASSERT_TRUE(spinUntil([&] { return lost() == 1; }));
    // The connect's announcement of the core version saves it; the graph goes after that.
    ASSERT_TRUE(spinUntil([&] { return settings().contains("announcedCoreVersion"); }));
    test::spinFor(std::chrono::milliseconds(50));
}

TEST_F(VpnAppTest, StartersRunOncePerProcessInOrder) {
    make();
    QStringList ran;
    VpnAppOptions options;
    options.starters = {};
    for (const char* name : {"hydrate", "repairProxy", "reapCore", "updateWatch", "autoRefresh", "adopt"}) {
        // The name is captured by value because the loop variable changes, while ran is shared by
        // all the starters and so records their order.
        options.starters.push_back([&ran, name](state::ProviderContainer&) { ran << QString::fromLatin1(name); });
    }
    build(options);
    EXPECT_EQ(ran, (QStringList{"hydrate", "repairProxy", "reapCore", "updateWatch", "autoRefresh", "adopt"}));

    // A second build (a theme change, another root) starts none of them again.
    app.reset();
    // build() takes its options by value, so the first call worked on a copy and the same six
    // starters are offered again. Had they run, ran would hold twelve names.
    build(options);
    EXPECT_EQ(ran.size(), 6);
}

TEST_F(VpnAppTest, TheRealStartersHydrateTheLogFromTheEventLogFile) {
    // A history line from an earlier run comes back into the application log, before this run's.
    folder.write(QStringLiteral("events.log"),
                 R"({"t":"2026-01-01T00:00:00.000Z","l":"info","c":"vpn","m":"From an earlier run"})"
                 "\n");
    // The sink reads the same folder the history line was written to, so the file has to be in
    // place before the graph is made.
    make({eventLogSinkProvider.overrideWithValue(
        std::shared_ptr<EventLogSink>(std::make_shared<FileEventLog>(folder.path())))});
    build(VpnAppOptions{});
    // Both lines are awaited without regard to which arrives first; the check after it settles
    // their order in the log.
    ASSERT_TRUE(spinUntil([&] {
        const auto lines = logLines(*container);
        return lines.contains("vpn|debug|Launched with no session|") && lines.contains("vpn|info|From an earlier run|");
    }));
    EXPECT_EQ(logLines(*container).first(), "vpn|info|From an earlier run|");
}

// The expected values for one pair of inputs. With a user scale of 1.2 and a system scale of 1.3,
// the user's part is damped to 1 + 0.2 × 0.45 = 1.09. Text then gets 1.3 × 1.09 = 1.417, while
// icons get 1.09 because the system's text scale does not apply to them.
struct ScaleCase {
    double uiScale;
    double systemTextScale;
    double textScale;
    double iconScale;
};

TEST_F(VpnAppTest, TextAndIconScalesComposeTheUiScaleWithTheSystemTextScale) {
    const ScaleCase cases[] = {
        {1.0, 1.3, 1.3, 1.0},            // the user's scale at 1 leaves the system's alone
        {1.2, 1.0, 1.2, 1.2},            // no system scale: the user's in full
        {1.2, 1.3, 1.3 * 1.09, 1.09},    // from 1.25 the user's scale is damped by 0.45
        {1.2, 1.6, 1.6 * 1.04, 1.04},    // from 1.5 by 0.2
        {0.8, 1.0, 0.8, 0.8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "ui " << c.uiScale << ", system " << c.systemTextScale);
        resetVpnAppStartersForTests();
        // The scale is stored before the graph is made, so the root picks it up by loading the
        // settings, as on a real start.
        folder.writeJson(QStringLiteral("app_settings.json"), Json{{"uiScaleManual", c.uiScale}});
        make();
        VpnAppOptions options = noStarters();
        options.systemTextScale = c.systemTextScale;
        VpnApp& root = build(options);
        // The stored scale arrives asynchronously, so the root may show another value at first.
        // Products of doubles are compared with a tolerance, not for equality.
        ASSERT_TRUE(spinUntil([&] { return std::abs(root.textScale() - c.textScale) < 1e-9; })) << root.textScale();
        EXPECT_NEAR(root.iconScale(), c.iconScale, 1e-9);
        // The icon size is 24 times the icon scale, so 1.09 gives 26.16.
        EXPECT_NEAR(root.iconSize(), 24 * c.iconScale, 1e-9);
        app.reset();
        // The order matters: the root goes first, then pending settings writes finish while the
        // container still exists, and only then is it disposed. The next case writes the same
        // settings file.
        drainSettingsWrites();
        container->dispose();
        container.reset();
    }
}

TEST_F(VpnAppTest, GivesQmlTheBrandTitleAndDarkWhileTheThemeLoads) {
    BrandConfig brand = BrandConfig::builtIn();
    brand.windowTitle = QStringLiteral("NORTHWIND");
    make({brandConfigProvider.overrideWithValue(brand)});
    VpnApp& root = build();
    // These are read straight after build(), with no spinning, because they must hold before the
    // stored theme has loaded.
    EXPECT_EQ(root.title(), "NORTHWIND");
    EXPECT_EQ(root.themeMode(), "dark");
    EXPECT_EQ(root.paletteId(), "warm-caramel");
}

TEST_F(VpnAppTest, QtsOwnCataloguesFollowTheLanguageShown) {
    // The lookup is made afresh on each call, so it shows which translators are installed at that
    // moment.
    const auto cancel = [] { return QCoreApplication::translate("QPlatformTheme", "Cancel"); };
    make({platformLocaleProvider.overrideWithValue(AppLocale(QStringLiteral("en")))});
    VpnApp& root = build();
    ASSERT_TRUE(spinUntil([&] { return container->read(localeProvider).hasValue(); }));
    // English is the source language of Qt's texts, so no catalogue is installed for it.
    EXPECT_TRUE(root.toolkitCatalogues().installed().isEmpty());
    EXPECT_EQ(cancel(), "Cancel");

    test::await(container->notifier(localeProvider)->set(AppLocale(QStringLiteral("ru"))));
    // Awaiting set() covers the setting only; the root takes up the new language on its own, so
    // that is awaited separately.
    ASSERT_TRUE(spinUntil([&] { return root.locale() == "ru"; }));
    EXPECT_EQ(root.toolkitCatalogues().installed(), (QStringList{"qtbase_ru", "qtdeclarative_ru"}))
        << "Qt's translations (Debian: qt6-translations-l10n) are missing from "
        << QLibraryInfo::path(QLibraryInfo::TranslationsPath).toStdString();
    EXPECT_EQ(cancel(), QStringLiteral("Отмена"));

    test::await(container->notifier(localeProvider)->set(AppLocale(QStringLiteral("en"))));
    ASSERT_TRUE(spinUntil([&] { return root.locale() == "en"; }));
    EXPECT_EQ(cancel(), "Cancel");
    // Gone with the root view model.
    test::await(container->notifier(localeProvider)->set(AppLocale(QStringLiteral("ru"))));
    // Russian has to be in effect again first, or the final check would pass without the root
    // having removed anything.
    ASSERT_TRUE(spinUntil([&] { return cancel() != "Cancel"; }));
    app.reset();
    EXPECT_EQ(cancel(), "Cancel");
}

} // namespace
} // namespace tarvel
