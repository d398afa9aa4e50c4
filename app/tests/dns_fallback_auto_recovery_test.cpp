// The recovery probe on a fake clock: every 120 s until the normal channel answers, then one
// fall-back and never again.

#include "answer_gate.h"
#include "base/clock.h"
#include "base/detached.h"
#include "data/dns_fallback/dns_fallback_auto_recovery.h"
#include "test_support/async.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <stdexcept>

namespace tarvel {
namespace {

using namespace std::chrono_literals;

// Each test builds a Rig, which joins the recovery to a scripted probe, a scripted fall-back and a
// fake clock, then moves that clock and reads the counters. A probe takes its answer from the
// queue or waits on a gate, and a true answer leads on to the fall-back. The gates hold a
// coroutine half-way, so that a test can change the state around it before letting it finish. A
// failure that leaves a timed tick has no caller to catch it; it arrives in the reports list
// through the detached failure reporter.
struct Rig {
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    /// Answers of the probes in order: true, false, or a failure (none); later probes answer false.
    std::deque<std::optional<bool>> answers;
    int probes = 0;
    int failbacks = 0;
    bool failbackFails = false;
    std::shared_ptr<test::AnswerGate> failbackGate;
    /// When set, probes wait on it.
    std::shared_ptr<test::AnswerGate> probeGate;
    /// Whether the tunnel session is still the user's.
    bool served = true;
    std::vector<QString> reports;
    std::shared_ptr<DnsFallbackAutoRecovery> recovery;

    // An empty answer throws inside the coroutine, so the failure is stored in the task and
    // reaches whoever awaits it instead of leaving the probe callback directly.
    static QCoro::Task<bool> give(std::optional<bool> answer) {
        if (!answer) {
            throw std::runtime_error("probe broke");
        }
        co_return *answer;
    }
    // Both arguments are taken by value: the coroutine frame keeps its own reference to the gate
    // while it is suspended.
    static QCoro::Task<void> fallBack(bool fails, std::shared_ptr<test::AnswerGate> gate) {
        if (gate) {
            auto waiting = gate->wait();
            co_await waiting;
        }
        if (fails) {
            throw std::runtime_error("reconnect broke");
        }
    }

    Rig() {
        setDetachedFailureReporter([this](const QString& what, const QString& error) { reports.push_back(what + ": " + error); });
        recovery = std::make_shared<DnsFallbackAutoRecovery>(
            [this]() -> QCoro::Task<bool> {
                ++probes;
                if (probeGate) {
                    return probeGate->wait();
                }
                std::optional<bool> answer = false;
                if (!answers.empty()) {
                    answer = answers.front();
                    answers.pop_front();
                }
                return give(answer);
            },
            [this] {
                // Counted before the fall-back runs, so one that is held or fails still counts.
                ++failbacks;
                return fallBack(failbackFails, failbackGate);
            },
            clock, std::chrono::seconds(120), [this] { return served; });
    }
    // The reporter captures this Rig, so it has to be removed before the reports list goes.
    ~Rig() { setDetachedFailureReporter({}); }
};

TEST(DnsFallbackAutoRecoveryTest, ProbesEveryIntervalAndFallsBackOnceWhenTheChannelAnswers) {
    Rig rig;
    rig.answers = {false, true};
    rig.recovery->start();
    rig.clock->advance(119s);
    EXPECT_EQ(rig.probes, 0);
    rig.clock->advance(1s);
    EXPECT_EQ(rig.probes, 1);
    EXPECT_EQ(rig.failbacks, 0);
    rig.clock->advance(120s);
    EXPECT_EQ(rig.probes, 2);
    EXPECT_EQ(rig.failbacks, 1);
    EXPECT_TRUE(rig.recovery->fired());
    EXPECT_FALSE(rig.recovery->running());
    EXPECT_FALSE(rig.recovery->busy());

    // Fired once: neither a new start nor a direct tick probes again.
    rig.recovery->start();
    EXPECT_FALSE(rig.recovery->running());
    test::await(rig.recovery->tick());
    // 600 s would hold five more intervals, so a timer still armed would push the count past 2.
    rig.clock->advance(600s);
    EXPECT_EQ(rig.probes, 2);
    EXPECT_EQ(rig.failbacks, 1);
    EXPECT_TRUE(rig.reports.empty());
}

TEST(DnsFallbackAutoRecoveryTest, AProbeThatAnswersAfterTheUserDisconnectedFallsBackToNothing) {
    Rig rig;
    rig.probeGate = std::make_shared<test::AnswerGate>();
    rig.recovery->start();
    rig.clock->advance(120s);
    ASSERT_EQ(rig.probeGate->waiting(), 1);
    // The session ends while the probe is suspended and the true answer comes afterwards, so only
    // a check made after the probe returns can prevent the fall-back.
    rig.served = false;
    rig.probeGate->open(true);
    ASSERT_TRUE(test::spinUntil([&] { return !rig.recovery->busy(); }, 5s));
    EXPECT_EQ(rig.failbacks, 0);
    // Its session is gone: it never probes again.
    EXPECT_FALSE(rig.recovery->running());
    rig.clock->advance(600s);
    EXPECT_EQ(rig.probes, 1);
    EXPECT_TRUE(rig.reports.empty());
}

TEST(DnsFallbackAutoRecoveryTest, FailuresLeaveTheTickReportedWithBusyCleared) {
    {
        // A failed probe: the next interval probes again.
        Rig rig;
        // The probe at 120 s fails and the one at 240 s answers true, which shows that a failure
        // does not stop the timer.
        rig.answers = {std::nullopt, true};
        rig.recovery->start();
        rig.clock->advance(120s);
        EXPECT_FALSE(rig.recovery->busy());
        ASSERT_EQ(rig.reports.size(), 1u);
        EXPECT_TRUE(rig.reports[0].contains(QStringLiteral("probe broke")));
        rig.clock->advance(120s);
        EXPECT_EQ(rig.failbacks, 1);
    }
    {
        // A failed fall-back: fired all the same, and no probe again.
        Rig rig;
        rig.answers = {true};
        rig.failbackFails = true;
        rig.recovery->start();
        rig.clock->advance(120s);
        EXPECT_FALSE(rig.recovery->busy());
        EXPECT_TRUE(rig.recovery->fired());
        ASSERT_EQ(rig.reports.size(), 1u);
        EXPECT_TRUE(rig.reports[0].contains(QStringLiteral("reconnect broke")));
        rig.clock->advance(600s);
        EXPECT_EQ(rig.probes, 1);
    }
}

TEST(DnsFallbackAutoRecoveryTest, ARecoveryForgottenWhileItFallsBackFinishesTheFallBack) {
    Rig rig;
    rig.answers = {true};
    rig.failbackGate = std::make_shared<test::AnswerGate>();
    rig.recovery->start();
    rig.clock->advance(120s);
    ASSERT_EQ(rig.failbackGate->waiting(), 1);
    EXPECT_TRUE(rig.recovery->busy());
    std::weak_ptr<DnsFallbackAutoRecovery> weak = rig.recovery;
    rig.recovery->stop();
    rig.recovery.reset();
    // The test has given up its own reference, so the object is alive here only because the
    // suspended tick holds it.
    ASSERT_FALSE(weak.expired());
    rig.failbackGate->open(true);
    EXPECT_TRUE(test::spinUntil([&] { return weak.expired(); }, 5s));
    EXPECT_EQ(rig.failbacks, 1);
    EXPECT_TRUE(rig.reports.empty());
}

} // namespace
} // namespace tarvel
