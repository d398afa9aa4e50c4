// The daily core-update schedule on a fake clock: one timer, one check at once, single-flight
// ticks and a failed check that does not stop the next.

#include "data/core_update/core_update_schedule.h"

#include "test_support/async.h"
#include "test_support/gate.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tarvel {
namespace {

using namespace std::chrono_literals;

struct Checks {
    int started = 0;
    int finished = 0;
    bool fail = false;
    test::Gate gate;
};

QCoro::Task<void> runCheck(Checks* checks) {
    ++checks->started;
    auto passing = checks->gate.pass();
    co_await passing;
    ++checks->finished;
    if (checks->fail) {
        throw std::runtime_error("catalogue down");
    }
}

TEST(CoreUpdateSchedule, TwoStartsGiveOneTimerAndOneImmediateCheckThenOneADay) {
    auto clock = std::make_shared<FakeClock>();
    Checks checks;
    CoreUpdateSchedule schedule([&checks] { return runCheck(&checks); }, clock);
    EXPECT_FALSE(schedule.started());
    EXPECT_EQ(clock->pendingTimers(), 0u);

    schedule.start();
    schedule.start();
    EXPECT_TRUE(schedule.started());
    EXPECT_EQ(checks.started, 1);
    EXPECT_EQ(clock->pendingTimers(), 1u);

    clock->advance(24h - 1s);
    EXPECT_EQ(checks.started, 1);
    clock->advance(1s);
    EXPECT_EQ(checks.started, 2);
    clock->advance(24h);
    EXPECT_EQ(checks.started, 3);
    EXPECT_EQ(checks.finished, 3);
    EXPECT_FALSE(schedule.busy());
}

TEST(CoreUpdateSchedule, ATickDuringARunningCheckIsDroppedAndAFailureClearsBusy) {
    auto clock = std::make_shared<FakeClock>();
    Checks checks;
    checks.gate.close();
    CoreUpdateSchedule schedule([&checks] { return runCheck(&checks); }, clock);
    schedule.start();
    ASSERT_TRUE(schedule.busy());

    // The day's tick and a direct one both come while the first check hangs: neither starts one.
    clock->advance(24h);
    test::await(schedule.tick());
    EXPECT_EQ(checks.started, 1);

    checks.fail = true;
    checks.gate.open();
    EXPECT_EQ(checks.finished, 1);
    EXPECT_FALSE(schedule.busy());

    // The failure was swallowed; the next day's tick runs a check again, and a direct one too.
    clock->advance(24h);
    EXPECT_EQ(checks.started, 2);
    test::await(schedule.tick());
    EXPECT_EQ(checks.started, 3);
    EXPECT_FALSE(schedule.busy());
}

TEST(CoreUpdateSchedule, ACheckThatCannotStartIsIgnoredToo) {
    auto clock = std::make_shared<FakeClock>();
    int calls = 0;
    CoreUpdateSchedule schedule(
        [&calls]() -> QCoro::Task<void> {
            ++calls;
            throw std::runtime_error("no updater");
        },
        clock);
    schedule.start();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(schedule.busy());
    clock->advance(24h);
    EXPECT_EQ(calls, 2);
}

} // namespace
} // namespace tarvel
