#include "base/serial_queue.h"

#include "base/clock.h"
#include "base/detached.h"
#include "test_support/async.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace tarvel;
using namespace std::chrono_literals;

TEST(SerialQueue, RunsInFifoOrderAndAFailureDoesNotStopTheQueue) {
    SerialQueue queue;
    FakeClock clock;
    std::vector<std::string> log;
    std::vector<std::string> outcomes;

    auto op = [&](std::string name, Duration wait, bool fail) {
        return [&, name, wait, fail]() -> QCoro::Task<std::string> {
            log.push_back(name + "+");
            co_await clock.sleep(wait);
            log.push_back(name + "-");
            if (fail) {
                throw std::runtime_error(name + " failed");
            }
            co_return name;
        };
    };
    auto collect = [&](QCoro::Task<std::string> task) -> QCoro::Task<void> {
        try {
            outcomes.push_back(co_await std::move(task));
        } catch (const std::exception& e) {
            outcomes.push_back(e.what());
        }
    };
    // The first operation waits longest; the others must still wait their turn.
    startDetached(collect(queue.run(op("a", 30ms, false))));
    startDetached(collect(queue.run(op("b", 1ms, true))));
    startDetached(collect(queue.run(op("c", 1ms, false))));
    EXPECT_TRUE(queue.busy());
    EXPECT_EQ(queue.waiting(), 2u);

    for (int i = 0; i < 10; ++i) {
        clock.advance(10ms);
    }
    test::spinFor(10ms);
    EXPECT_EQ(log, (std::vector<std::string>{"a+", "a-", "b+", "b-", "c+", "c-"}));
    EXPECT_EQ(outcomes, (std::vector<std::string>{"a", "b failed", "c"}));
    EXPECT_FALSE(queue.busy());
}

TEST(SerialQueue, VoidOperations) {
    SerialQueue queue;
    int calls = 0;
    test::await(queue.run([&]() -> QCoro::Task<void> {
        ++calls;
        co_return;
    }));
    EXPECT_EQ(calls, 1);
}

TEST(Detached, FailuresAreReportedNotDropped) {
    std::vector<QString> reports;
    setDetachedFailureReporter([&](const QString& what, const QString& error) { reports.push_back(what + ": " + error); });
    startDetached([]() -> QCoro::Task<void> {
        throw std::runtime_error("lost");
        co_return;
    }(), QStringLiteral("job"));
    runDetached([]() -> QCoro::Task<int> { throw std::logic_error("before the task"); }, QStringLiteral("early"));
    setDetachedFailureReporter({});
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0], QStringLiteral("job: lost"));
    EXPECT_EQ(reports[1], QStringLiteral("early: before the task"));
}
