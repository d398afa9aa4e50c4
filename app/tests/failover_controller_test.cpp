// The failover loop on scripted connection snapshots and a fake clock: when verdicts come, what
// counts as bad, what is published, and how an escalation climbs from the alternate server to
// the emergency tunnel.

#include "answer_gate.h"
#include "base/clock.h"
#include "base/detached.h"
#include "data/failover/failover_controller.h"
#include "test_support/async.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace tarvel {
namespace {

using namespace std::chrono_literals;

ConnectionInfo conn(QString id, QString node, QString host, std::int64_t up, std::int64_t down) {
    ConnectionInfo c;
    c.id = std::move(id);
    c.chains = {std::move(node), QStringLiteral("Proxy")};
    c.host = std::move(host);
    c.upload = up;
    c.download = down;
    return c;
}

/// New connections every cycle and nothing coming back: demand with a dead exit.
ConnectionsSnapshot stalled(int cycle) {
    return {{conn(QStringLiteral("s%1").arg(cycle), QStringLiteral("Tokyo"), QStringLiteral("a.example"), 0, 0)}};
}

/// One long download, no demand: a healthy exit.
ConnectionsSnapshot flowing(int cycle) {
    return {{conn(QStringLiteral("f"), QStringLiteral("Tokyo"), QStringLiteral("a.example"), 0, cycle * 500000LL)}};
}

ChannelHealth health(FailoverPhase phase, FailoverTier tier, FailoverReason reason, const char* node = "Tokyo") {
    return {phase, tier, reason, QString::fromUtf8(node)};
}

struct Rig {
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    /// The snapshot of the n-th fetch (1-based).
    std::function<std::optional<ConnectionsSnapshot>(int)> snapshot = [](int n) { return flowing(n); };
    int fetches = 0;
    std::vector<QString> probes;
    bool probeAnswer = false;
    int alternates = 0;
    bool alternateAnswer = false;
    /// When set, alternate switches wait on it instead of answering `alternateAnswer`.
    std::shared_ptr<test::AnswerGate> alternateGate;
    /// Whether the session is still the user's (no Disconnect, no Quit).
    bool served = true;
    int engagements = 0;
    bool engageAnswer = false;
    /// When set, engagements wait on it instead of answering `engageAnswer`.
    std::shared_ptr<test::AnswerGate> engageGate;
    bool engaged = false;
    std::optional<bool> exitAnswers;
    std::vector<ChannelHealth> published;
    std::shared_ptr<FailoverController> controller;

    static QCoro::Task<std::optional<ConnectionsSnapshot>> give(std::optional<ConnectionsSnapshot> s) { co_return s; }
    static QCoro::Task<bool> answer(bool value) { co_return value; }

    Rig() { build(); }

    void build() {
        controller = std::make_shared<FailoverController>(
            FailoverPolicy::balanced(),
            [this]() -> QCoro::Task<std::optional<ConnectionsSnapshot>> { return give(snapshot(++fetches)); },
            [this](QString node) {
                probes.push_back(node);
                return answer(probeAnswer);
            },
            [this]() -> QCoro::Task<bool> {
                ++alternates;
                if (alternateGate) {
                    return alternateGate->wait();
                }
                return answer(alternateAnswer);
            },
            [this]() -> QCoro::Task<bool> {
                ++engagements;
                if (engageGate) {
                    return engageGate->wait();
                }
                return answer(engageAnswer);
            },
            [this] { return engaged; }, [this] { return exitAnswers; },
            [this](const ChannelHealth& h) { published.push_back(h); }, clock, [this] { return served; });
    }

    /// Runs `n` cycles of the started controller.
    void cycles(int n) {
        for (int i = 0; i < n; ++i) {
            clock->advance(5s);
        }
    }
};

TEST(FailoverControllerTest, NoCycleBeforeFiveSecondsAndTheFirstVerdictAtTheSecondCycle) {
    Rig rig;
    rig.controller->start();
    rig.controller->start(); // a second start keeps the one timer
    rig.clock->advance(4999ms);
    EXPECT_EQ(rig.fetches, 0);
    rig.clock->advance(1ms);
    EXPECT_EQ(rig.fetches, 1);
    EXPECT_TRUE(rig.published.empty());
    rig.cycles(1);
    EXPECT_EQ(rig.fetches, 2);
    EXPECT_EQ(rig.published, std::vector<ChannelHealth>{health(FailoverPhase::healthy, FailoverTier::activeNode,
                                                                FailoverReason::ok)});
    // The same verdict again is not published again.
    rig.cycles(3);
    EXPECT_EQ(rig.published.size(), 1u);

    rig.controller->stop();
    rig.cycles(2);
    EXPECT_EQ(rig.fetches, 5);
    EXPECT_EQ(rig.published.size(), 1u);
    EXPECT_FALSE(rig.controller->running());
}

TEST(FailoverControllerTest, OnlyAnExitThatFailedItsProbeIsALatencyFailure) {
    const struct {
        std::optional<bool> exitAnswers;
        ChannelHealth expected;
    } cases[] = {
        {std::nullopt, health(FailoverPhase::healthy, FailoverTier::activeNode, FailoverReason::ok)},
        {true, health(FailoverPhase::healthy, FailoverTier::activeNode, FailoverReason::ok)},
        {false, health(FailoverPhase::suspect, FailoverTier::activeNode, FailoverReason::latencyFail)},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.exitAnswers = c.exitAnswers;
        rig.controller->start();
        rig.cycles(2);
        EXPECT_EQ(rig.published, std::vector<ChannelHealth>{c.expected}) << c.exitAnswers.value_or(2);
    }
}

TEST(FailoverControllerTest, AStalledExitEscalatesAndNothingIsPublishedWhileDegraded) {
    Rig rig;
    rig.snapshot = [](int n) { return stalled(n); };
    rig.controller->start();
    // Cycle 2: the first sample; cycle 4: stalled 10 s, dead; cycles 5 and 6 confirm.
    rig.cycles(4);
    EXPECT_EQ(rig.published,
              (std::vector<ChannelHealth>{health(FailoverPhase::healthy, FailoverTier::activeNode, FailoverReason::ok),
                                          health(FailoverPhase::suspect, FailoverTier::activeNode,
                                                 FailoverReason::deadNoData)}));
    EXPECT_TRUE(rig.probes.empty());
    rig.cycles(2);
    // Each cycle in suspect probed the busiest node.
    EXPECT_EQ(rig.probes, (std::vector<QString>{QStringLiteral("Tokyo"), QStringLiteral("Tokyo")}));
    EXPECT_EQ(rig.alternates, 1);
    EXPECT_EQ(rig.engagements, 1);
    ASSERT_EQ(rig.published.size(), 3u);
    EXPECT_EQ(rig.published.back(), health(FailoverPhase::degraded, FailoverTier::activeNode, FailoverReason::deadNoData));
    EXPECT_EQ(rig.controller->tier(), FailoverTier::activeNode);

    // Still dead: degraded without a signal publishes nothing.
    rig.cycles(3);
    EXPECT_EQ(rig.published.size(), 3u);
    // Three good cycles recover.
    rig.snapshot = [](int n) { return flowing(n); };
    rig.cycles(4);
    ASSERT_EQ(rig.published.size(), 4u);
    EXPECT_EQ(rig.published.back(), health(FailoverPhase::healthy, FailoverTier::activeNode, FailoverReason::recovered));
    EXPECT_EQ(rig.controller->lastHealth(), rig.published.back());
}

TEST(FailoverControllerTest, NoSnapshotEndsTheCycleAndResetsAMachineThatWasNotHealthy) {
    Rig rig;
    rig.snapshot = [](int n) { return n == 5 ? std::nullopt : std::optional(stalled(n)); };
    rig.controller->start();
    rig.cycles(4);
    ASSERT_EQ(rig.published.back().phase, FailoverPhase::suspect);
    // Cycle 5 has no snapshot and publishes nothing; after it everything starts over, so the next
    // sample reads healthy again and the stall has to build anew.
    rig.cycles(1);
    EXPECT_EQ(rig.published.size(), 2u);
    rig.cycles(3);
    EXPECT_EQ(rig.alternates, 0);
    EXPECT_EQ(rig.published.size(), 3u);
    EXPECT_EQ(rig.published.back(), health(FailoverPhase::healthy, FailoverTier::activeNode, FailoverReason::ok));
    rig.cycles(3);
    EXPECT_EQ(rig.alternates, 1);
}

// Two destinations on Tokyo; a first interval at `peakRate` sets the peak, then three throttled
// intervals at `rate` with upload enough for demand escalate. `otherPeak` adds a node Osaka that
// only carries traffic in the first interval.
std::function<std::optional<ConnectionsSnapshot>(int)> throttling(std::int64_t peakRate, std::int64_t rate,
                                                                  std::int64_t otherPeak = 0) {
    return [=](int n) -> std::optional<ConnectionsSnapshot> {
        const std::int64_t down = n <= 1 ? 0 : peakRate * 5 + (n - 2) * rate * 5;
        const std::int64_t up = n <= 2 ? 0 : (n - 2) * 5000;
        ConnectionsSnapshot s{{conn(QStringLiteral("t1"), QStringLiteral("Tokyo"), QStringLiteral("a.example"), up, down),
                               conn(QStringLiteral("t2"), QStringLiteral("Tokyo"), QStringLiteral("b.example"), 0, 0)}};
        if (otherPeak > 0 && n <= 2) {
            s.connections.append(conn(QStringLiteral("o1"), QStringLiteral("Osaka"), QStringLiteral("c.example"), 0,
                                      n <= 1 ? 0 : otherPeak * 5));
        }
        return s;
    };
}

TEST(FailoverControllerTest, AThrottledEscalationOnASlowLinkStopsAtTheBottleneckTest) {
    const struct {
        const char* name;
        std::function<std::optional<ConnectionsSnapshot>(int)> snapshots;
        bool engages;
    } cases[] = {
        {"rate exactly at the limit", throttling(400000, 40960), false},
        {"rate just below, peak far above", throttling(400000, 40959), true},
        {"best peak exactly at the limit", throttling(40000, 5000, 40960), false},
        {"best peak just above", throttling(40000, 5000, 40961), true},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.snapshot = c.snapshots;
        rig.controller->start();
        rig.cycles(5);
        ASSERT_EQ(rig.alternates, 1) << c.name;
        EXPECT_EQ(rig.engagements, c.engages ? 1 : 0) << c.name;
        const ChannelHealth expected =
            health(FailoverPhase::degraded, FailoverTier::activeNode,
                   c.engages ? FailoverReason::throttled : FailoverReason::linkBottleneck);
        EXPECT_EQ(rig.published.back(), expected) << c.name << ": " << rig.published.back().toString().toStdString();
    }
}

TEST(FailoverControllerTest, ASecondEscalationOnTheAlternateGoesStraightToTheEmergencyTunnel) {
    Rig rig;
    rig.snapshot = [](int n) { return stalled(n); };
    rig.alternateAnswer = true;
    rig.engageAnswer = true;
    rig.controller->start();
    rig.cycles(6);
    EXPECT_EQ(rig.alternates, 1);
    EXPECT_EQ(rig.published.back(), health(FailoverPhase::engaged, FailoverTier::alternateNode, FailoverReason::deadNoData));
    EXPECT_EQ(rig.controller->tier(), FailoverTier::alternateNode);

    // The detectors started over on the alternate: the same six cycles to the next escalation.
    rig.cycles(5);
    EXPECT_EQ(rig.engagements, 0);
    rig.cycles(1);
    EXPECT_EQ(rig.alternates, 1);
    EXPECT_EQ(rig.engagements, 1);
    EXPECT_EQ(rig.published.back(), health(FailoverPhase::engaged, FailoverTier::emergency, FailoverReason::deadNoData));
    EXPECT_TRUE(rig.controller->emergencyActive());

    // While the tunnel carries the traffic nothing is fetched or published.
    rig.engaged = true;
    const int fetches = rig.fetches;
    const auto published = rig.published.size();
    rig.cycles(5);
    EXPECT_EQ(rig.fetches, fetches);
    EXPECT_EQ(rig.published.size(), published);

    // The tunnel gone: recovered on the active node at once, then ordinary verdicts.
    rig.engaged = false;
    rig.snapshot = [](int n) { return flowing(n); };
    rig.cycles(1);
    EXPECT_EQ(rig.published.back(), (ChannelHealth{FailoverPhase::healthy, FailoverTier::activeNode,
                                                   FailoverReason::recovered, QString()}));
    EXPECT_EQ(rig.controller->tier(), FailoverTier::activeNode);
    EXPECT_FALSE(rig.controller->emergencyActive());
    rig.cycles(1);
    EXPECT_EQ(rig.published.back(), health(FailoverPhase::healthy, FailoverTier::activeNode, FailoverReason::ok));
}

TEST(FailoverControllerTest, AControllerStoppedAndForgottenDuringItsEngagementStillPublishesIt) {
    Rig rig;
    rig.snapshot = [](int n) { return stalled(n); };
    rig.engageGate = std::make_shared<test::AnswerGate>();
    rig.controller->start();
    rig.cycles(6);
    ASSERT_EQ(rig.engageGate->waiting(), 1);
    EXPECT_TRUE(rig.controller->busy());
    // A tick while the cycle waits does nothing.
    rig.cycles(2);
    EXPECT_EQ(rig.fetches, 6);

    // The engagement disconnects the session: its controller is stopped and dropped.
    std::weak_ptr<FailoverController> weak = rig.controller;
    rig.controller->stop();
    rig.controller.reset();
    ASSERT_FALSE(weak.expired());
    rig.engageGate->open(true);
    ASSERT_TRUE(test::spinUntil([&] { return weak.expired(); }, 5s));
    EXPECT_EQ(rig.published.back(), health(FailoverPhase::engaged, FailoverTier::emergency, FailoverReason::deadNoData));
}

TEST(FailoverControllerTest, ADisconnectDuringAnEscalationStepEndsItWithNothingMoreTriedOrPublished) {
    const struct {
        const char* name;
        bool atAlternate; // else while the emergency tunnel is being engaged (and it fails)
    } cases[] = {{"the alternate server", true}, {"the emergency tunnel", false}};
    for (const auto& c : cases) {
        Rig rig;
        rig.snapshot = [](int n) { return stalled(n); };
        const auto gate = std::make_shared<test::AnswerGate>();
        (c.atAlternate ? rig.alternateGate : rig.engageGate) = gate;
        rig.controller->start();
        rig.cycles(6);
        ASSERT_EQ(gate->waiting(), 1) << c.name;
        const auto before = rig.published;

        rig.served = false;
        gate->open(false);
        ASSERT_TRUE(test::spinUntil([&] { return !rig.controller->busy(); }, 5s)) << c.name;
        EXPECT_EQ(rig.engagements, c.atAlternate ? 0 : 1) << c.name;
        EXPECT_EQ(rig.published, before) << c.name;
    }
}

TEST(FailoverControllerTest, AFailingCycleIsReportedAndTheNextTickRunsNormally) {
    std::vector<QString> reports;
    setDetachedFailureReporter([&](const QString& what, const QString& error) { reports.push_back(what + ": " + error); });
    Rig rig;
    rig.snapshot = [](int n) -> std::optional<ConnectionsSnapshot> {
        if (n == 2) {
            throw std::runtime_error("connections broke");
        }
        return flowing(n);
    };
    rig.controller->start();
    rig.cycles(2);
    EXPECT_FALSE(rig.controller->busy());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].contains(QStringLiteral("connections broke"))) << reports[0].toStdString();
    rig.cycles(1);
    EXPECT_EQ(rig.fetches, 3);
    EXPECT_EQ(rig.published.size(), 1u);
    setDetachedFailureReporter({});
}

} // namespace
} // namespace tarvel
