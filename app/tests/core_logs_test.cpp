// The core's live log over the state graph: subscribed at the filter's core level while
// connected, gathered for 200 ms on the fake clock before each publish, capped, emptied on
// disconnect, and collected only while watched.

#include "data/session/connection_providers.h"
#include "data/logs/core_logs_notifier.h"
#include "data/session/engine_providers.h"
#include "data/settings/stored_settings.h"
#include "provider_graph_fixture.h"

#include <gtest/gtest.h>

namespace tarvel {
namespace {

using namespace std::chrono_literals;

class CoreLogs : public test::ProviderGraphTest {
protected:
    /// The graph with the log watched (its publishes counted).
    void start() {
        make();
        (void)test::await(container->future(connectionControllerProvider));
        (void)test::await(container->future(logFilterLevelProvider));
        watch = container->listen(coreLogsProvider, [this](const auto&, const auto&) { ++published; });
    }
    void setConnected(bool connected) {
        engine->publishStatus(EngineStatus{connected ? EngineState::connected : EngineState::disconnected, std::nullopt});
        ASSERT_TRUE(test::spinUntil([&] { return container->read(isConnectedProvider) == connected; }));
    }
    void setFilter(LogLevel level) {
        test::await(container->notifier(logFilterLevelProvider)->set(level));
        test::spinFor(5ms);
    }
    [[nodiscard]] QStringList levelsAsked() const {
        QStringList levels;
        for (const auto& call : engine->callsOf("logStream")) {
            levels << call.arguments.value(0);
        }
        return levels;
    }
    /// Lines published on the engine's stream and delivered to the log's listener.
    void lines(int from, int to, CoreLogLevel level = CoreLogLevel::info) {
        for (int i = from; i <= to; ++i) {
            engine->publishLog(CoreLogEvent{level, QStringLiteral("line %1").arg(i)});
        }
        test::spinFor(5ms);
    }
    [[nodiscard]] std::vector<LogEntry> shown() { return container->read(coreLogsProvider); }

    Subscription watch;
    int published = 0;
};

TEST_F(CoreLogs, LinesAreGatheredFor200msThenPublishedTogether) {
    start();
    EXPECT_TRUE(levelsAsked().isEmpty());
    setConnected(true);
    ASSERT_EQ(levelsAsked(), QStringList{"info"});
    const Timestamp arrival = clock->now();
    engine->publishLog(CoreLogEvent{CoreLogLevel::warning, QStringLiteral("dial failed")});
    lines(1, 2);
    clock->advance(199ms);
    EXPECT_EQ(published, 0);
    // A later line does not push the flush back.
    lines(3, 3, CoreLogLevel::error);
    clock->advance(1ms);
    EXPECT_EQ(published, 1);
    const auto entries = shown();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0], (LogEntry{arrival, LogLevel::warning, "dial failed", QStringLiteral("core"), std::nullopt, {}}));
    EXPECT_EQ(entries[3].level, LogLevel::error);
    EXPECT_EQ(entries[3].time, arrival.plusMillis(199));
    EXPECT_EQ(entries[3].message, "line 3");

    lines(4, 4, CoreLogLevel::debug);
    clock->advance(200ms);
    EXPECT_EQ(published, 2);
    EXPECT_EQ(shown().back().level, LogLevel::debug);
}

TEST_F(CoreLogs, TheFilterLevelChoosesTheCoreLevelAndOffKeepsWhatIsShown) {
    start();
    setConnected(true);
    setFilter(LogLevel::warning);
    EXPECT_EQ(levelsAsked(), (QStringList{"info", "warning"}));
    lines(1, 2);
    clock->advance(100ms);

    // Off: the gathered lines are shown at once, nothing more is asked for or taken.
    setFilter(LogLevel::off);
    EXPECT_EQ(shown().size(), 2u);
    EXPECT_EQ(levelsAsked(), (QStringList{"info", "warning"}));
    lines(3, 4);
    clock->advance(1s);
    EXPECT_EQ(shown().size(), 2u);

    setFilter(LogLevel::warning);
    setFilter(LogLevel::debug);
    setFilter(LogLevel::error);
    EXPECT_EQ(levelsAsked(), (QStringList{"info", "warning", "warning", "debug", "error"}));
    lines(5, 5);
    clock->advance(200ms);
    ASSERT_EQ(shown().size(), 3u);
    EXPECT_EQ(shown().back().message, "line 5");
}

TEST_F(CoreLogs, KeepsTheNewest2000) {
    start();
    setConnected(true);
    lines(1, 1500);
    clock->advance(200ms);
    lines(1501, 2600);
    clock->advance(200ms);
    const auto entries = shown();
    ASSERT_EQ(entries.size(), 2000u);
    EXPECT_EQ(entries.front().message, "line 601");
    EXPECT_EQ(entries.back().message, "line 2600");

    // A burst longer than the log keeps the newest too.
    lines(1, 4500);
    clock->advance(200ms);
    EXPECT_EQ(shown().front().message, "line 2501");
    EXPECT_EQ(shown().back().message, "line 4500");
}

TEST_F(CoreLogs, EmptiedOnDisconnectAndByClear) {
    start();
    setConnected(true);
    lines(1, 3);
    clock->advance(200ms);
    lines(4, 4);
    ASSERT_EQ(shown().size(), 3u);

    // The pending line goes with the rest.
    setConnected(false);
    EXPECT_TRUE(shown().empty());
    const int afterDisconnect = published;
    clock->advance(1s);
    EXPECT_EQ(published, afterDisconnect);
    lines(5, 5);
    clock->advance(1s);
    EXPECT_TRUE(shown().empty());

    setConnected(true);
    EXPECT_EQ(levelsAsked(), (QStringList{"info", "info"}));
    lines(6, 7);
    clock->advance(200ms);
    lines(8, 8);
    container->notifier(coreLogsProvider)->clear();
    EXPECT_TRUE(shown().empty());
    clock->advance(1s);
    EXPECT_TRUE(shown().empty());
    lines(9, 9);
    clock->advance(200ms);
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown().front().message, "line 9");
}

TEST_F(CoreLogs, CollectedOnlyWhileWatched) {
    start();
    setConnected(true);
    lines(1, 1);
    clock->advance(200ms);
    ASSERT_EQ(shown().size(), 1u);

    watch = {};
    test::spinFor(10ms);
    const auto timers = clock->pendingTimers();
    lines(2, 2);
    EXPECT_EQ(clock->pendingTimers(), timers);

    // Watched again: a new log, subscribed at once because the session is connected.
    watch = container->listen(coreLogsProvider, [](const auto&, const auto&) {});
    EXPECT_TRUE(shown().empty());
    EXPECT_EQ(levelsAsked(), (QStringList{"info", "info"}));
}

} // namespace
} // namespace tarvel
