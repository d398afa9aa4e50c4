/*
 * Runs real child processes against waitForChildExit and stopChildInBackground, mainly where a
 * child's exit and a time limit fall due together. To get there, tests block the thread with
 * sleep_for, so neither event is delivered until the loop turns again.
 */
#include "base/child_process.h"

#include "test_support/async.h"
#include "test_support/processes.h"

#include <QPointer>
#include <gtest/gtest.h>

#include <csignal>
#include <thread>

using namespace tarvel;
using namespace std::chrono_literals;

namespace {

// The 30 seconds outlast the waits in these tests, so a sleeper ends early only when it is
// signalled.
std::unique_ptr<QProcess> startSleeper() {
    auto process = std::make_unique<QProcess>();
    process->start(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
    EXPECT_TRUE(process->waitForStarted(5000));
    return process;
}

using test::processGone;

} // namespace

TEST(ChildProcess, AnExitWaitAnswersWhetherTheChildEndedInTime) {
    const struct {
        const char* name;
        bool terminate;
        bool endedBefore;
        std::chrono::milliseconds timeout;
        bool expected;
    } cases[] = {
        {"ends within the wait", true, false, 10s, true},
        {"keeps running", false, false, 200ms, false},
        {"had ended already", true, true, 10s, true},
    };
    for (const auto& c : cases) {
        auto process = startSleeper();
        if (c.terminate) {
            process->terminate();
        }
        if (c.endedBefore) {
            // Here the exit is already noticed before the wait begins, so no later finished signal
            // can be relied on to answer it.
            ASSERT_TRUE(process->waitForFinished(5000)) << c.name;
        }
        EXPECT_EQ(test::await(waitForChildExit(process.get(), c.timeout)), c.expected) << c.name;
        process->kill();
        process->waitForFinished(5000);
    }
}

// The loop is held up (as on a loaded machine) until the child has ended and the wait's time has
// run out: the next turn sees the exit and the timeout together.
TEST(ChildProcess, AnExitAndATimeoutInOneTurnResumeTheWaitOnce) {
    auto process = startSleeper();
    int resumed = 0;
    auto waiter = [](QProcess* p, int& count) -> QCoro::Task<bool> {
        auto waiting = waitForChildExit(p, 50ms);
        const bool ended = co_await waiting;
        ++count;
        co_return ended;
    };
    // A QCoro task starts running when called, so the 50 ms are already counting before the thread
    // blocks.
    auto waiting = waiter(process.get(), resumed);
    process->terminate();
    std::this_thread::sleep_for(500ms);
    (void)test::await(std::move(waiting));
    // Further turns give a second resume the chance to show up in the count.
    test::spinFor(100ms);
    EXPECT_EQ(resumed, 1);
}

TEST(ChildProcess, ABackgroundStopWhoseChildExitsJustAsTheGraceRunsOutEndsCleanly) {
    auto process = startSleeper();
    // Pid and watcher are taken first, as the move leaves `process` null.
    const qint64 pid = process->processId();
    const QPointer<QProcess> watched(process.get());
    stopChildInBackground(std::move(process), 50ms, 50ms);
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(test::spinUntil([&] { return watched.isNull(); }, 5s));
    test::spinFor(100ms);
    EXPECT_TRUE(processGone(pid));
}
