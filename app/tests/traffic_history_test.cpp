// The traffic history behind the home screen's chart: the scale ladder, the window cut and the
// thinning, and the notifiers over the state graph with a scripted engine and a fake clock.

#include "data/session/connection_providers.h"
#include "data/session/engine_providers.h"
#include "data/settings/traffic_chart_visible_notifier.h"
#include "data/traffic/traffic_history_notifier.h"
#include "provider_graph_fixture.h"

#include <gtest/gtest.h>

namespace tarvel {
namespace {

using namespace std::chrono_literals;

// One minute in microseconds, the unit plusMicros takes, so window edges below can be written as
// whole minutes plus or minus a single microsecond.
constexpr std::int64_t kMinute = 60LL * 1000000;

// Each peak maps to the smallest rung that is not below it, and a peak equal to a rung stays
// there: 512 gives 512, 513 gives 1024. The rungs are uneven. They go up fourfold from 1024 to
// 1048576 (1025 already gives 4096) and double after that, so 1048577 gives 2097152. Zero lands on
// the lowest rung, 512.
TEST(TrafficHistoryMath, TheScaleLadder) {
    const std::vector<std::pair<std::int64_t, std::int64_t>> cases = {
        {0, 512},          {512, 512},         {513, 1024},         {600, 1024},       {1025, 4096},
        {2048, 4096},      {5000, 16384},      {8192, 16384},       {16385, 65536},    {65537, 262144},
        {524288, 1048576}, {1048576, 1048576}, {1048577, 2097152},  {2000000, 2097152}, {4194304, 4194304},
    };
    for (const auto& [peak, scale] : cases) {
        EXPECT_EQ(scaleForPeak(peak), scale) << peak;
    }
}

// Both directions compete for the peak: 700 up beats 300 down. Empty, zero and negative rates all
// yield 1, so callers get a positive number even for an idle history.
TEST(TrafficHistoryMath, PeakIsTheLargestRateAndAtLeastOne) {
    const Timestamp t = Timestamp::fromSeconds(1);
    EXPECT_EQ(peakBpsFromSamples({}), 1);
    EXPECT_EQ(peakBpsFromSamples({{t, 0, 0}, {t, -5, 0}}), 1);
    EXPECT_EQ(peakBpsFromSamples({{t, 10, 700}, {t, 300, 20}}), 700);
}

// The old edge of the window is inclusive: a sample exactly five minutes old stays, one a
// microsecond older goes. The cut happens on reading, so narrowing the window to one minute leaves
// two of the same four stored samples visible without changing the list.
TEST(TrafficHistoryMath, VisibleSamplesAreThoseInsideTheWindow) {
    const Timestamp now = Timestamp::fromSeconds(10'000);
    TrafficHistoryState state;
    state.window = TrafficChartWindow::m5;
    state.samples = {{now.plusMicros(-5 * kMinute - 1), 1, 0},
                     {now.plusMicros(-5 * kMinute), 2, 0},
                     {now.plusMicros(-kMinute), 3, 0},
                     {now, 4, 0}};
    const auto visible = state.visibleSamples(now);
    ASSERT_EQ(visible.size(), 3);
    EXPECT_EQ(visible.front().downBps, 2);
    EXPECT_EQ(visible.back().downBps, 4);
    state.window = TrafficChartWindow::m1;
    EXPECT_EQ(state.visibleSamples(now).size(), 2);
}

// Builds samples one second apart whose download rate equals their index and whose upload rate is
// twice that, so a bucket's average tells which samples went into it.
QList<TrafficSample> numbered(int n) {
    QList<TrafficSample> samples;
    for (int i = 0; i < n; ++i) {
        samples.append({Timestamp::fromSeconds(i), i, 2 * i});
    }
    return samples;
}

// Up to 96 samples pass through untouched. Beyond that each bucket takes the time of its newest
// sample and the average of each rate, cut to a whole number. With 1800 samples the first bucket
// holds 0 to 17: download 153 / 18 = 8.5 becomes 8, upload 306 / 18 = 17, time 17 s.
TEST(TrafficHistoryMath, ThinningToAtMost96Points) {
    EXPECT_EQ(downsampleTrafficSamples(numbered(96)), numbered(96));
    EXPECT_EQ(downsampleTrafficSamples({}), QList<TrafficSample>());

    // 97 samples: every bucket holds one but the last, which averages the last two.
    const auto thinned = downsampleTrafficSamples(numbered(97));
    ASSERT_EQ(thinned.size(), 96);
    EXPECT_EQ(thinned.mid(0, 95), numbered(95));
    EXPECT_EQ(thinned.back(), (TrafficSample{Timestamp::fromSeconds(96), 95, 191}));  // 191/2 and 382/2

    // A full history: buckets of 18 or 19 that cover every sample, the last ending at the newest.
    const auto full = downsampleTrafficSamples(numbered(1800));
    ASSERT_EQ(full.size(), 96);
    EXPECT_EQ(full.front(), (TrafficSample{Timestamp::fromSeconds(17), 8, 17}));
    EXPECT_EQ(full.back().time, Timestamp::fromSeconds(1799));
}

// Two spellings exist: toString gives the qualified form, trafficChartWindowName the short one
// that is stored in the settings. Only the short one is shown to round-trip, and the match is
// case-sensitive.
TEST(TrafficHistoryMath, WindowNames) {
    EXPECT_EQ(toString(TrafficChartWindow::m30), "TrafficChartWindow.m30");
    for (auto w : {TrafficChartWindow::m1, TrafficChartWindow::m5, TrafficChartWindow::m10, TrafficChartWindow::m30}) {
        EXPECT_EQ(trafficChartWindowFromName(trafficChartWindowName(w)), w);
    }
    EXPECT_EQ(trafficChartWindowFromName("M1"), std::nullopt);
}

// Drives the history through its real inputs, engine status and traffic frames, and counts
// publishes, so a test can tell an unchanged state from one that was published again with equal
// values.
class TrafficHistory : public test::ProviderGraphTest {
protected:
    /// The graph built, the history watched (its publishes counted) and the stored window read.
    void start(std::vector<state::Override> extra = {}) {
        make(std::move(extra));
        (void)test::await(container->future(connectionControllerProvider));
        // The counter is cleared before listening, so a publish caused by the stored window
        // arriving is counted; the stored-window test relies on seeing exactly one.
        published = 0;
        subscription = container->listen(trafficHistoryProvider, [this](const auto&, const auto&) { ++published; });
        ASSERT_TRUE(test::spinUntil([&] { return container->notifier(trafficHistoryProvider)->storedWindowRead(); }));
        test::spinFor(5ms);
    }
    // The wait covers only the engine state provider. The extra 5 ms give the history time to
    // react, which matters where a test then expects that nothing was published.
    void status(EngineState state) {
        engine->publishStatus(EngineStatus{state, state == EngineState::error ? std::optional<QString>("core_failed") : std::nullopt});
        ASSERT_TRUE(test::spinUntil([&] { return container->read(engineStateProvider) == state; }));
        test::spinFor(5ms);
    }
    /// One traffic frame, and waits until the history has reacted to it.
    void frame(std::int64_t down, std::int64_t up) {
        // The wait is for a publish, so this helper suits only frames the history reacts to, as it
        // does while connected. Mind the order too: the arguments are download then upload, while
        // Traffic takes upload first.
        const int before = published;
        engine->publishTraffic(Traffic{up, down, std::nullopt, std::nullopt});
        ASSERT_TRUE(test::spinUntil([&] { return published > before; }));
    }
    [[nodiscard]] TrafficHistoryState history() { return container->read(trafficHistoryProvider); }
    void finish() {
        // The listener goes first, while the container it belongs to still exists, so that tearing
        // the graph down cannot reach the counter.
        subscription = {};
        // The window's save runs without being waited for: it ends before the graph does.
        drainSettingsWrites();
        container->dispose();
        container.reset();
    }

    int published = 0;
    Subscription subscription;
};

// Sample times come from the fake clock: after one second's advance the first sample sits exactly
// 1,000,000 µs before the second. Upload can lift the scale as well: 70000 lies above the 65536
// rung and so gives 262144.
TEST_F(TrafficHistory, OneSamplePerFrameWhileConnectedAScaleThatOnlyRises) {
    start();
    EXPECT_EQ(history(), TrafficHistoryState());
    status(EngineState::connected);
    frame(600, 0);
    EXPECT_EQ(history().scale, 1024);
    clock->advance(1s);
    frame(100, 50);
    const auto h = history();
    ASSERT_EQ(h.samples.size(), 2);
    EXPECT_EQ(h.samples[0], (TrafficSample{clock->now().plusMicros(-1000000), 600, 0}));
    EXPECT_EQ(h.samples[1], (TrafficSample{clock->now(), 100, 50}));
    EXPECT_EQ(h.scale, 1024);
    frame(0, 70000);
    EXPECT_EQ(history().scale, 262144);
}

TEST_F(TrafficHistory, KeepsTheLast1800Samples) {
    start();
    status(EngineState::connected);
    // The frames are sent without waiting for each one, and the clock stands still, so all samples
    // share one time. What drops the first is therefore the count of 1800 and not its age, leaving
    // rates 2 to 1801.
    for (int i = 1; i <= 1801; ++i) {
        engine->publishTraffic(Traffic{0, i, std::nullopt, std::nullopt});
    }
    ASSERT_TRUE(test::spinUntil([&] { const auto h = history(); return !h.samples.isEmpty() && h.samples.back().downBps == 1801; }));
    const auto h = history();
    EXPECT_EQ(h.samples.size(), 1800);
    EXPECT_EQ(h.samples.front().downBps, 2);
}

TEST_F(TrafficHistory, ClearedWhenTheSessionEndsKeptWhileConnecting) {
    for (auto ending : {EngineState::disconnected, EngineState::error}) {
        SCOPED_TRACE(static_cast<int>(ending));
        // A second round needs a fresh engine and an emptied settings file, because the first
        // round ended its engine's session and saved m5 as the window.
        engine = std::make_shared<test::ScriptedVpnEngine>();
        folder.writeJson(QStringLiteral("app_settings.json"), Json::object());
        start();
        // Nothing to clear: nothing is published.
        status(EngineState::disconnected);
        EXPECT_EQ(published, 0);

        status(EngineState::connected);
        frame(5000, 0);
        status(EngineState::connecting);
        EXPECT_EQ(history().samples.size(), 1);

        container->notifier(trafficHistoryProvider)->setWindow(TrafficChartWindow::m5);
        status(ending);
        EXPECT_EQ(history(), (TrafficHistoryState{{}, TrafficChartWindow::m5, 512}));
        const int after = published;
        // Moving from one ended state to the other finds the history already empty, so no second
        // publish may follow.
        status(EngineState::disconnected == ending ? EngineState::error : EngineState::disconnected);
        EXPECT_EQ(published, after);
        finish();
    }
}

// A choice of window recomputes the scale from the samples inside it, down as well as up. Over
// thirty minutes the burst of 3,000,000 gives 4194304; over one minute only the rate of 100 counts
// and gives 512. The samples themselves stay, which is why returning to m30 brings the high scale
// back.
TEST_F(TrafficHistory, AnotherWindowRescalesToItsPeakAndIsSavedWithoutWaiting) {
    start();
    container->notifier(trafficHistoryProvider)->setWindow(TrafficChartWindow::m30);
    ASSERT_TRUE(test::spinUntil([&] { return settings().value("trafficChartWindow", "") == "m30"; }));
    status(EngineState::connected);
    frame(3'000'000, 0);  // the burst
    clock->advance(10min);
    frame(100, 0);
    EXPECT_EQ(history().scale, 4194304);

    const int before = published;
    container->notifier(trafficHistoryProvider)->setWindow(TrafficChartWindow::m1);
    // Published at once, before the save has reached the file.
    EXPECT_EQ(published, before + 1);
    EXPECT_EQ(history().window, TrafficChartWindow::m1);
    EXPECT_EQ(history().scale, 512);
    EXPECT_EQ(history().samples.size(), 2);
    EXPECT_EQ(settings().value("trafficChartWindow", ""), "m30");
    ASSERT_TRUE(test::spinUntil([&] { return settings().value("trafficChartWindow", "") == "m1"; }));

    // The chosen window again: nothing published, nothing saved.
    folder.writeJson(QStringLiteral("app_settings.json"), {{"trafficChartWindow", "marker"}});
    container->notifier(trafficHistoryProvider)->setWindow(TrafficChartWindow::m1);
    test::spinFor(20ms);
    EXPECT_EQ(published, before + 1);
    EXPECT_EQ(settings().value("trafficChartWindow", ""), "marker");

    container->notifier(trafficHistoryProvider)->setWindow(TrafficChartWindow::m30);
    EXPECT_EQ(history().scale, 4194304);
}

// Unknown names, an empty text and a value of the wrong type all leave the default m10 in place,
// and without a publish, since nothing changed.
TEST_F(TrafficHistory, TheStoredWindowIsReadOnceByExactName) {
    const std::vector<std::pair<Json, TrafficChartWindow>> cases = {
        {"m1", TrafficChartWindow::m1}, {"m30", TrafficChartWindow::m30}, {"M1", TrafficChartWindow::m10},
        {"", TrafficChartWindow::m10},  {5, TrafficChartWindow::m10},
    };
    for (const auto& [stored, window] : cases) {
        SCOPED_TRACE(stored.dump());
        folder.writeJson(QStringLiteral("app_settings.json"), {{"trafficChartWindow", stored}});
        start();
        if (window != TrafficChartWindow::m10) {
            ASSERT_TRUE(test::spinUntil([&] { return history().window == window; }));
        }
        EXPECT_EQ(history().window, window);
        EXPECT_EQ(published, window == TrafficChartWindow::m10 ? 0 : 1);
        // Read once: a later change of the file is not seen.
        folder.writeJson(QStringLiteral("app_settings.json"), {{"trafficChartWindow", "m5"}});
        // Invalidating the settings store would make anything that still depends on it load the
        // new m5, so an unchanged window shows that the first reading stands.
        container->invalidate(appSettingsStoreProvider);
        test::spinFor(20ms);
        EXPECT_EQ(history().window, window);
        finish();
    }
}

class TrafficChartVisible : public test::ProviderGraphTest {};

// Only a JSON true shows the chart; the text "true" and the number 1 count as hidden. The first
// read is false in each case because the stored value arrives later.
TEST_F(TrafficChartVisible, HiddenUntilTheStoredFlagArrives) {
    for (const auto& [stored, visible] : {std::pair{Json(true), true}, std::pair{Json(false), false},
                                           std::pair{Json("true"), false}, std::pair{Json(1), false}}) {
        SCOPED_TRACE(stored.dump());
        folder.writeJson(QStringLiteral("app_settings.json"), {{"trafficChartVisible", stored}});
        make();
        EXPECT_FALSE(container->read(trafficChartVisibleProvider));
        if (visible) {
            ASSERT_TRUE(test::spinUntil([&] { return container->read(trafficChartVisibleProvider); }));
        }
        test::spinFor(20ms);
        EXPECT_EQ(container->read(trafficChartVisibleProvider), visible);
        container->dispose();
        container.reset();
    }
}

// The stored values are the opposite of the user's choices, so a late load that overwrote them
// would show up. No event loop runs between the first reads and the choices, which keeps the loads
// pending until after them.
TEST_F(TrafficChartVisible, AChoiceMadeBeforeTheStoredValuesArriveIsKept) {
    folder.writeJson(QStringLiteral("app_settings.json"), {{"trafficChartVisible", true}, {"trafficChartWindow", "m1"}});
    make();
    // Both loads are queued behind these reads; the user chooses before they run.
    EXPECT_FALSE(container->read(trafficChartVisibleProvider));
    EXPECT_EQ(container->read(trafficHistoryProvider).window, TrafficChartWindow::m10);
    container->notifier(trafficChartVisibleProvider)->setVisible(false);
    container->notifier(trafficHistoryProvider)->setWindow(TrafficChartWindow::m30);
    ASSERT_TRUE(test::spinUntil([&] { return settings().value("trafficChartWindow", "") == "m30"; }));
    ASSERT_TRUE(test::spinUntil([&] { return container->notifier(trafficHistoryProvider)->storedWindowRead(); }));
    test::spinFor(200ms);
    EXPECT_FALSE(container->read(trafficChartVisibleProvider));
    EXPECT_EQ(container->read(trafficHistoryProvider).window, TrafficChartWindow::m30);
    drainSettingsWrites();
    container->dispose();
    container.reset();
}

TEST_F(TrafficChartVisible, ToggleAndSetPublishAtOnceAndSaveLater) {
    folder.writeJson(QStringLiteral("app_settings.json"), {{"trafficChartVisible", true}});
    make();
    ASSERT_TRUE(test::spinUntil([&] { return container->read(trafficChartVisibleProvider); }));
    int published = 0;
    auto sub = container->listen(trafficChartVisibleProvider, [&](const auto&, const auto&) { ++published; });
    auto notifier = container->notifier(trafficChartVisibleProvider);
    notifier->setVisible(true);
    EXPECT_EQ(published, 0);

    notifier->toggle();
    EXPECT_FALSE(container->read(trafficChartVisibleProvider));
    EXPECT_EQ(settings().value("trafficChartVisible", false), true);
    // The fallback is the opposite of the awaited value, here and in the next wait, so a missing
    // key cannot pass for a finished save.
    ASSERT_TRUE(test::spinUntil([&] { return !settings().value("trafficChartVisible", true); }));
    notifier->toggle();
    EXPECT_TRUE(container->read(trafficChartVisibleProvider));
    ASSERT_TRUE(test::spinUntil([&] { return settings().value("trafficChartVisible", false); }));
    EXPECT_EQ(published, 2);
}

} // namespace
} // namespace tarvel
