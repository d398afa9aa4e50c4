#include "base/clock.h"
#include "base/timestamp.h"

#include "test_support/async.h"

#include <gtest/gtest.h>

#include <vector>

using namespace tarvel;
using namespace std::chrono_literals;

TEST(Timestamp, Iso8601RoundTripsAtMicrosecondPrecision) {
    struct Case {
        const char* text;
        std::int64_t micros;
        const char* formatted;
    };
    const std::vector<Case> cases = {
        {"1970-01-01T00:00:00Z", 0, "1970-01-01T00:00:00.000Z"},
        {"2026-12-15T06:33:28.123456Z", 1797316408123456, "2026-12-15T06:33:28.123456Z"},
        {"2026-12-15T06:33:28.123Z", 1797316408123000, "2026-12-15T06:33:28.123Z"},
        {"2026-12-15T06:33:28.1234567891Z", 1797316408123456, "2026-12-15T06:33:28.123456Z"},
        {"2026-12-15T09:33:28.5+03:00", 1797316408500000, "2026-12-15T06:33:28.500Z"},
        {"2026-12-15T01:03:28.000001-0530", 1797316408000001, "2026-12-15T06:33:28.000001Z"},
        {"2026-12-15T06:33:28", 1797316408000000, "2026-12-15T06:33:28.000Z"},
        {"1969-12-31T23:59:59.999999Z", -1, "1969-12-31T23:59:59.999999Z"},
    };
    for (const auto& c : cases) {
        const auto parsed = Timestamp::parseIso8601(QString::fromLatin1(c.text));
        ASSERT_TRUE(parsed.has_value()) << c.text;
        EXPECT_EQ(parsed->micros(), c.micros) << c.text;
        EXPECT_EQ(parsed->toIso8601().toStdString(), c.formatted) << c.text;
        EXPECT_EQ(Timestamp::parseIso8601(parsed->toIso8601()), parsed) << c.text;
    }
    for (const char* bad : {"", "yesterday", "2026-13-01T00:00:00Z", "2026-12-15T25:00:00Z", "2026-12-15T06:33:28+99:00"}) {
        EXPECT_FALSE(Timestamp::parseIso8601(QString::fromLatin1(bad)).has_value()) << bad;
    }
}

TEST(FakeClock, FiresTimersInDeadlineOrderAndCancelsOnDestruction) {
    FakeClock clock;
    const auto start = clock.now();
    std::vector<int> fired;
    auto a = clock.singleShot(20ms, [&] { fired.push_back(2); });
    auto b = clock.singleShot(10ms, [&] { fired.push_back(1); });
    auto c = clock.singleShot(15ms, [&] { fired.push_back(99); });
    c.reset();
    int ticks = 0;
    auto p = clock.periodic(5ms, [&] { ++ticks; });
    clock.advance(25ms);
    EXPECT_EQ(fired, (std::vector<int>{1, 2}));
    EXPECT_EQ(ticks, 5);
    EXPECT_EQ(clock.now(), start.plusMillis(25));
    p.reset();
    clock.advance(25ms);
    EXPECT_EQ(ticks, 5);
}

TEST(FakeClock, SleepResumesCoroutinesAcrossRepeatedWaits) {
    FakeClock clock;
    int rounds = 0;
    auto loop = [&]() -> QCoro::Task<void> {
        for (int i = 0; i < 4; ++i) {
            co_await clock.sleep(3s);
            ++rounds;
        }
    };
    auto task = loop();
    clock.advance(10s);
    EXPECT_EQ(rounds, 3);
    clock.advance(2s);
    EXPECT_EQ(rounds, 4);
}

TEST(SystemClock, SleepWaitsForRealTime) {
    auto clock = Clock::system();
    const auto before = clock->now();
    test::await(clock->sleep(20ms));
    EXPECT_GE((clock->now().micros() - before.micros()), 19000);
}
